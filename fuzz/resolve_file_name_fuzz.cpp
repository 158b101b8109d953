// Fuzzes file name resolution. The first byte picks the current drive and the current
// directory of drive C:; the rest is the name. Checks the shape of every resolved path,
// that resolving it again changes nothing, and that a relative name means the same as the
// name written out from the root.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "services/resolve_file_name.h"

namespace quillmark::fuzz {
namespace {

using services::ResolvedName;
using services::Wildcards;
using Outcome = Result<ResolvedName, Failure>;

/// Current directories of drive C: as DOS reports them, one of them close to the limit.
constexpr std::array<std::string_view, 4> current_directories{
    "", "WORK", "HOME\\ME.D\\ZIPS",
    "ARCHIVES\\OLD\\MUSIC\\CLASSIC\\BAROQUE\\ORGAN\\CHORALES\\PRELUDES\\FUGUES\\TOCCATAS\\"
    "PARTITAS\\SONATAS\\COLLECT\\VOLUME12\\PART2"};
constexpr std::array<char, 4> current_drives{'C', 'D', 'A', 'C'};

/// C: has the chosen directory, D: is at its root, other drives do not exist.
std::optional<std::string> current_directory_of(char drive, std::string_view directory_on_c) {
  if (drive == 'C') return std::string(directory_on_c);
  if (drive == 'D') return std::string();
  return std::nullopt;
}

bool is_lower_letter(char character) {
  return character >= 'a' && character <= 'z';
}

/// A component of a resolved path: not empty, no "." or "..", one point at most, a base
/// of 1 to 8 and an extension of 1 to 3 characters, none of them forbidden.
void check_component(std::string_view component) {
  require(!component.empty(), "a resolved path has no empty component");
  require(component.find_first_of("\"+,:;<=>[]|/") == std::string_view::npos,
          "a resolved path holds no forbidden character");
  for (char character : component) {
    require(static_cast<unsigned char>(character) >= 0x20,
            "a resolved path holds no control character");
  }
  const std::size_t point = component.find('.');
  const std::string_view base = component.substr(0, point);
  require(!base.empty() && base.size() <= 8, "a base name has 1 to 8 characters");
  if (point == std::string_view::npos) return;
  const std::string_view extension = component.substr(point + 1);
  require(!extension.empty() && extension.size() <= 3, "an extension has 1 to 3 characters");
  require(extension.find('.') == std::string_view::npos, "a component has one point at most");
}

void check_resolved(const ResolvedName& resolved) {
  const std::string& path = resolved.path;
  require(path.size() <= services::resolved_path_limit, "a resolved path is at most 129 long");
  require(path.size() >= 3 && path[1] == ':' && path[2] == '\\',
          "a resolved path starts with a drive, a colon and a backslash");
  require(!is_lower_letter(path[0]), "the drive is upper case");
  for (char character : path) require(!is_lower_letter(character), "a resolved path is upper case");
  require((path.back() == '\\') == (path.size() == 3), "only a drive's root ends in a backslash");
  std::string_view last_component;
  for (std::string_view rest = std::string_view(path).substr(3); !rest.empty();) {
    const std::size_t end = rest.find('\\');
    last_component = rest.substr(0, end);
    check_component(last_component);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const bool wild = last_component.find_first_of("*?") != std::string_view::npos;
  require((resolved.wildcards == Wildcards::in_last_component) == wild,
          "wildcards are marked exactly when the last component holds * or ?");
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  if (size < 1) return 0;
  const std::string_view directory_on_c = current_directories[data[0] % 4];
  const char current_drive = current_drives[(data[0] / 4) % 4];
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  const services::CurrentDirectoryOf current_directory = [&](char drive) {
    return current_directory_of(drive, directory_on_c);
  };

  const Outcome outcome = services::resolve_file_name(name, current_drive, current_directory);
  if (!outcome) {
    const Failure failure = outcome.error();
    require(failure == Failure::bad_file_name || failure == Failure::device_unavailable,
            "a name fails only as a bad file name or on a drive that does not exist");
  } else {
    const ResolvedName& resolved = *outcome;
    check_resolved(resolved);
    // A resolved path names its file from the root, whatever is current.
    require(services::resolve_file_name(resolved.path, 'D', current_directory) == outcome,
            "resolving a resolved path again changes nothing");
  }

  const bool names_drive = name.size() >= 2 && name[1] == ':';
  const bool from_root = !name.empty() && (name.front() == '\\' || name.front() == '/');
  if (!names_drive && !from_root) {
    const std::optional<std::string> directory = current_directory(current_drive);
    if (!directory) {
      require(outcome == Outcome(Failure::device_unavailable),
              "a relative name on a drive that does not exist is unavailable");
      return 0;
    }
    const std::string written_out =
        std::string{current_drive, ':', '\\'} + *directory + "\\" + std::string(name);
    require(services::resolve_file_name(written_out, 'D', current_directory) == outcome,
            "a relative name means the same as the name written out from the root");
  }
  return 0;
}
