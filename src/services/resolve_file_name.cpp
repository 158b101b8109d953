// File name resolution by the DOS 8.3 rules.
#include "services/resolve_file_name.h"

#include <vector>

namespace quillmark::services {
namespace {

constexpr std::size_t base_name_limit = 8;
constexpr std::size_t extension_limit = 3;
// The point, the wildcards and the separators are absent because the code below gives them a
// meaning; a blank is allowed.
constexpr std::string_view forbidden_characters = "\"+,:;<=>[]|";

struct Component {
  std::string name;
  Wildcards wildcards = Wildcards::none;
};

char upper_letter(char character) {
  return (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

bool is_separator(char character) {
  return character == '\\' || character == '/';
}

bool is_forbidden(char character) {
  // Without the cast, bytes from 80h up would be negative where char is signed and would be
  // refused as control characters.
  return static_cast<unsigned char>(character) < 0x20 ||
         forbidden_characters.find(character) != std::string_view::npos;
}

/// A component as it is written: the base name, a ninth character starting the extension,
/// extension characters past the third dropped. Nothing for a component with two points.
std::optional<Component> short_component(std::string_view raw) {
  Component component;
  bool in_extension = false;
  std::size_t base_length = 0;
  std::size_t extension_length = 0;
  for (char character : raw) {
    if (character == '.') {
      // An extension begun by a ninth character counts too: "ABCDEFGHI" becomes "ABCDEFGH.I", but
      // "ABCDEFGHI.TXT" is refused at its point.
      if (in_extension) return std::nullopt;
      in_extension = true;
      component.name += '.';
      continue;
    }
    if (!in_extension && base_length == base_name_limit) {
      in_extension = true;
      component.name += '.';
    }
    if (in_extension) {
      // Skipped before the wildcard test, so a dropped character has no effect at all: "A.TXT*" is
      // "A.TXT" without wildcards.
      if (extension_length == extension_limit) continue;
      ++extension_length;
    } else {
      ++base_length;
    }
    component.name += character;
    if (character == '*' || character == '?') component.wildcards = Wildcards::in_last_component;
  }
  // "NAME." is the name without an extension.
  if (component.name.back() == '.') component.name.pop_back();
  return component;
}

class PathBuilder {
 public:
  explicit PathBuilder(char drive) : drive_(drive) {}

  // The current directory's parts are taken as they are, without the 8.3 rules; only backslashes
  // divide them.
  void add_directories(std::string_view directories) {
    while (!directories.empty()) {
      std::size_t end = directories.find('\\');
      std::string_view part = directories.substr(0, end);
      if (!part.empty()) components_.push_back(Component{std::string(part), Wildcards::none});
      directories =
          end == std::string_view::npos ? std::string_view() : directories.substr(end + 1);
    }
  }

  /// Takes one component as the user wrote it (letters already upper-cased).
  bool add(std::string_view raw) {
    // Doubled and trailing separators produce empty components, so "DIR\" resolves like "DIR".
    if (raw.empty() || raw == ".") return true;
    if (raw == "..") {
      // There is nothing above the root, so ".." there makes the whole name bad.
      if (components_.empty()) return false;
      components_.pop_back();
      return true;
    }
    // This also guarantees short_component at least one character before any point, which its look
    // at the last character relies on.
    if (raw.front() == '.') return false;
    std::optional<Component> component = short_component(raw);
    if (!component) return false;
    components_.push_back(std::move(*component));
    return true;
  }

  std::string path() const {
    // The braces make a string of two characters; parentheses would read the drive letter as a
    // count of colons.
    std::string result{drive_, ':'};
    if (components_.empty()) return result + '\\';
    for (const Component& component : components_) {
      result += '\\';
      result += component.name;
    }
    return result;
  }

  Wildcards wildcards() const {
    return components_.empty() ? Wildcards::none : components_.back().wildcards;
  }

 private:
  char drive_;
  std::vector<Component> components_;
};

}  // namespace

Result<ResolvedName, Failure> resolve_file_name(std::string_view name, char current_drive,
                                                const CurrentDirectoryOf& current_directory) {
  char drive = current_drive;
  // Only a drive letter written in the name is upper-cased; current_drive is used as passed.
  if (name.size() >= 2 && name[1] == ':') {
    drive = upper_letter(name[0]);
    name.remove_prefix(2);
  }
  PathBuilder builder(drive);
  // A name from the root never asks for the current directory, so a drive that does not exist goes
  // unnoticed here. An empty name or a bare "C:" resolves to the current directory itself.
  if (name.empty() || !is_separator(name.front())) {
    std::optional<std::string> directories = current_directory(drive);
    if (!directories) return Failure::device_unavailable;
    builder.add_directories(*directories);
    if (builder.path().size() > resolved_path_limit) return Failure::bad_file_name;
  }
  std::string raw;
  // The loop runs one position past the end to hand over the last component. With HOME\ME current
  // on C, "..\list.txt" drops ME, then adds LIST.TXT, giving "C:\HOME\LIST.TXT".
  for (std::size_t position = 0; position <= name.size(); ++position) {
    bool at_end = position == name.size();
    if (at_end || is_separator(name[position])) {
      if (!builder.add(raw)) return Failure::bad_file_name;
      // Checked after each component, so a path that grows too long fails even if a later ".."
      // would shorten it.
      if (builder.path().size() > resolved_path_limit) return Failure::bad_file_name;
      raw.clear();
      continue;
    }
    char character = name[position];
    if (is_forbidden(character)) return Failure::bad_file_name;
    raw += upper_letter(character);
  }
  return ResolvedName{builder.path(), builder.wildcards()};
}

}  // namespace quillmark::services
