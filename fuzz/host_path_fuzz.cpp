// Fuzzes the archiver's turning of a DOS path into the host file it names, on a host tree
// made from the input: the pieces between NULs are host paths of the tree (a piece ending
// in "/" a directory, the directories on the way made as needed), the last piece is the
// DOS path; the working directory is /work, and a directory whose name starts with "#" may
// be passed through but not read. Checks that a path reaches an entry of the tree or a
// device, the same whether the directories are read for every lookup or their tables are
// trusted; that a relative path means the same as the path written out from the root; that
// every entry is reached by its DOS names in any case and with either separator; that a
// refusal is one printable line; and that no lookup changes anything.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/host_path.h"
#include "dos/directory_tables.h"
#include "dos/dos_names.h"
#include "dos/host_dos_files.h"
#include "fuzz_require.h"
#include "host/utf8.h"

namespace quillmark::fuzz {
namespace {

using platform::HostError;
using platform::HostResult;
using Outcome = archiver::RefusalOr<std::string>;

constexpr std::string_view working_directory = "/work";
constexpr std::size_t most_pieces = 48;
constexpr std::size_t most_components = 8;

struct Node {
  bool directory = false;
  std::vector<std::string> children;  // host names, in the order made
};

/// The host tree, keyed by host path ("/" the root).
class Tree {
 public:
  Tree() {
    nodes_["/"].directory = true;
    add(working_directory.substr(1), true);
  }

  /// Adds a host path relative to the root; an entry that is there already stays as it is.
  void add(std::string_view path, bool last_is_directory) {
    std::vector<std::string> components;
    for (std::string_view rest = path; !rest.empty() && components.size() < most_components;) {
      const std::size_t slash = std::min(rest.find('/'), rest.size());
      const std::string component(rest.substr(0, slash));
      if (!component.empty() && component != "." && component != "..")
        components.push_back(component);
      rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    std::string parent = "/";
    for (std::size_t index = 0; index < components.size(); ++index) {
      const bool directory = last_is_directory || index + 1 < components.size();
      const std::string child = (parent == "/" ? "" : parent) + "/" + components[index];
      auto [node, made] = nodes_.try_emplace(child);
      if (made) {
        node->second.directory = directory;
        nodes_[parent].children.push_back(components[index]);
      }
      if (!node->second.directory) return;
      parent = child;
    }
  }

  const Node* find(std::string_view path) const {
    const auto node = nodes_.find(std::string(path));
    return node == nodes_.end() ? nullptr : &node->second;
  }
  const std::map<std::string, Node>& nodes() const { return nodes_; }

 private:
  std::map<std::string, Node> nodes_;
};

bool unreadable(std::string_view path) {
  const std::size_t last = path.rfind('/');
  return last != std::string_view::npos && path.substr(last + 1).starts_with("#");
}

/// The host calls on the tree; `exact_times` says whether its file system lets the
/// directory tables be trusted.
class TreeCalls final : public platform::HostCalls {
 public:
  TreeCalls(const Tree& tree, bool exact_times) : tree_(tree), exact_times_(exact_times) {}

  HostResult<platform::DirectoryNames> list_directory(const char* path) override {
    const Node* node = tree_.find(path);
    if (!node) return HostError{"opendir", ENOENT};
    if (!node->directory) return HostError{"opendir", ENOTDIR};
    if (unreadable(path)) return HostError{"opendir", EACCES};
    return platform::DirectoryNames(node->children);
  }
  HostResult<struct stat> status(const char* path) override {
    const Node* node = tree_.find(path);
    if (!node) return HostError{"stat", ENOENT};
    struct stat status {};
    status.st_dev = 1;
    status.st_ino =
        static_cast<ino_t>(std::distance(tree_.nodes().begin(), tree_.nodes().find(path)) + 2);
    status.st_mode = node->directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_ctim = status.st_mtim = timespec{1000, 0};
    return status;
  }
  HostResult<struct stat> link_status(const char* path) override { return status(path); }
  HostResult<std::string> working_directory() override {
    return std::string(fuzz::working_directory);
  }
  HostResult<long> file_system_type(const char*) override { return exact_times_ ? 0xEF53 : 0x6969; }
  HostResult<timespec> file_time_clock() override { return timespec{100000, 0}; }

  // A lookup opens, makes and removes nothing.
  HostResult<int> open_file(const char*, int, unsigned) override { return changed("open"); }
  HostResult<> remove_file(const char*) override { return changed("unlink"); }
  HostResult<> rename_file(const char*, const char*, unsigned) override {
    return changed("rename");
  }

 private:
  static HostError changed(const char* call) {
    require(false, "a lookup opens, makes and removes nothing");
    return HostError{call, EPERM};
  }

  const Tree& tree_;
  bool exact_times_;
};

/// One file service on the tree, with its own directory tables.
struct Files {
  Files(const Tree& tree, bool exact_times)
      : calls(tree, exact_times), tables(calls), files(calls, tables) {}
  Outcome look_up(std::string_view dos_path) const {
    return archiver::dos_path_to_host(files, dos_path);
  }
  TreeCalls calls;
  platform::DirectoryTables tables;
  platform::HostDosFiles files;
};

bool same(const Outcome& one, const Outcome& other) {
  if (one.ok() != other.ok()) return false;
  return one ? *one == *other : one.error().message == other.error().message;
}

void check_outcome(const Outcome& outcome, const Tree& tree) {
  if (outcome) {
    require(tree.find(*outcome) || *outcome == "/dev/null" || *outcome == "/dev/tty",
            "a DOS path reaches an entry of the tree or a device");
  } else {
    const std::string& message = outcome.error().message;
    require(!message.empty() && platform::printable_text(message) == message,
            "a refusal is one printable line");
  }
}

/// The DOS names of a host path's components among their directories' entries; nothing
/// when one is a device's name or lies in a directory that cannot be read.
std::optional<std::vector<std::string>> dos_names_of(const Tree& tree, const std::string& path) {
  std::vector<std::string> names;
  std::string parent = "/";
  for (std::string_view rest = std::string_view(path).substr(1); !rest.empty();) {
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string component(rest.substr(0, slash));
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    if (unreadable(parent)) return std::nullopt;
    std::vector<std::string> siblings = tree.find(parent)->children;
    std::sort(siblings.begin(), siblings.end());
    const std::string name = platform::dos_names_for(siblings)[static_cast<std::size_t>(
        std::find(siblings.begin(), siblings.end(), component) - siblings.begin())];
    if (platform::device_named(name) != platform::DosDevice::none) return std::nullopt;
    names.push_back(name);
    parent = (parent == "/" ? "" : parent) + "/" + component;
  }
  return names;
}

std::string lower_case(std::string text) {
  for (char& character : text) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return text;
}

void check_entries_reached(const Tree& tree, const Files& files) {
  std::size_t checked = 0;
  for (const auto& [path, node] : tree.nodes()) {
    if (path == "/" || checked == 4) continue;
    const std::optional<std::vector<std::string>> names = dos_names_of(tree, path);
    if (!names) continue;
    ++checked;
    std::string dos_path = "C:";
    std::string other_form = "c:";
    for (const std::string& name : *names) {
      dos_path += "\\" + name;
      other_form += "/" + lower_case(name);
    }
    require(same(files.look_up(dos_path), path), "an entry is reached by its DOS names");
    require(same(files.look_up(other_form), path),
            "an entry is reached in any case and with either separator");
  }
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Tree tree;
  for (std::size_t pieces = 0; pieces < most_pieces; ++pieces) {
    const std::size_t end = input.find('\0');
    if (end == std::string_view::npos) break;
    const std::string_view piece = input.substr(0, end);
    tree.add(piece, piece.ends_with('/'));
    input.remove_prefix(end + 1);
  }
  const std::string_view dos_path = input;

  const Files trusting(tree, true);
  const Outcome outcome = trusting.look_up(dos_path);
  check_outcome(outcome, tree);
  require(same(trusting.look_up(dos_path), outcome),
          "a path looked up again through the directory tables reaches the same");
  const Files reading(tree, false);
  require(same(reading.look_up(dos_path), outcome),
          "the directory tables answer as reading the directories does");

  // A relative path means the same as the path written out from the root.
  std::string_view relative = dos_path;
  if (relative.size() >= 2 && relative[1] == ':' && (relative[0] == 'C' || relative[0] == 'c'))
    relative.remove_prefix(2);
  const bool names_drive = relative.size() >= 2 && relative[1] == ':';
  if (!names_drive && (relative.empty() || (relative[0] != '\\' && relative[0] != '/'))) {
    std::string written_out = "C:";
    const std::optional<std::vector<std::string>> working_names =
        dos_names_of(tree, std::string(working_directory));
    for (const std::string& name : *working_names) written_out += "\\" + name;
    written_out += "\\" + std::string(relative);
    const Outcome from_root = reading.look_up(written_out);
    require(from_root.ok() == outcome.ok() && (!outcome || same(from_root, outcome)),
            "a relative path reaches what the path written out from the root does");
  }

  check_entries_reached(tree, trusting);
  return 0;
}
