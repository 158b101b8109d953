// Directory entries are read with opendir each time, so nothing can go stale. Names that
// begin with "." are hidden from DOS and never matched.
#include "host_path.h"

#include <dirent.h>

#include <cctype>
#include <vector>

namespace quillmark::pkzip {
namespace {

bool same_without_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which would be
    // undefined behaviour.
    if (std::tolower(static_cast<unsigned char>(left[index])) !=
        std::tolower(static_cast<unsigned char>(right[index]))) {
      return false;
    }
  }
  return true;
}

// Runs of separators and leading or trailing ones yield no empty components: "\a//b\" gives "a"
// and "b". Whether the path was absolute is lost here, so the caller must test that itself.
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> components;
  std::string current;
  for (const char character : path) {
    if (character == '\\' || character == '/') {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current.push_back(character);
    }
  }
  if (!current.empty()) components.push_back(current);
  return components;
}

std::string join(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path;
}

/// The host entries of `directory` whose names equal `name` without regard to case.
std::vector<std::string> matching_entries(const std::string& directory, std::string_view name) {
  std::vector<std::string> matches;
  DIR* stream = ::opendir(directory.c_str());
  // A directory that can't be opened counts as having no matches, so components below a missing
  // directory are kept as written.
  if (stream == nullptr) return matches;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.empty() || entry_name.front() == '.') continue;
    // The view points into readdir's entry, which the next call may overwrite, so the name is
    // copied.
    if (same_without_case(entry_name, name)) matches.emplace_back(entry_name);
  }
  ::closedir(stream);
  return matches;
}

}  // namespace

HostPathResolution dos_path_to_host(std::string_view dos_path,
                                    const std::string& working_directory) {
  // c_str() would end the name at the NUL and a different file would be looked up.
  if (dos_path.find('\0') != std::string_view::npos) {
    return {{}, "the archive name holds a NUL character"};
  }
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    if (std::toupper(static_cast<unsigned char>(rest[0])) != 'C') {
      return {{}, "drive " + std::string(rest.substr(0, 2)) + " is not available"};
    }
    rest.remove_prefix(2);
  }
  // Tested after the drive is removed, so "C:\A" starts at the root but "C:A" starts at the
  // working directory, as does an empty path.
  const bool absolute = !rest.empty() && (rest.front() == '\\' || rest.front() == '/');
  std::vector<std::string> host_components;
  if (!absolute) host_components = split_components(working_directory);

  for (const std::string& component : split_components(rest)) {
    if (component == ".") continue;
    if (component == "..") {
      // At the root, ".." stays there. The step drops the last name without consulting the host,
      // so after a symbolic link it returns to the directory holding the link. From /home/u,
      // "..\DOCS" looks for DOCS in /home.
      if (!host_components.empty()) host_components.pop_back();
      continue;
    }
    const std::string directory = join(host_components);
    const std::vector<std::string> matches = matching_entries(directory, component);
    // An exact-case match gets no preference: with "Readme" and "README" present, either spelling
    // is refused.
    if (matches.size() > 1) {
      return {{},
              component + " in " + directory + " matches more than one host entry (" + matches[0] +
                  ", " + matches[1] + ")"};
    }
    host_components.push_back(matches.empty() ? component : matches.front());
  }
  return {join(host_components), {}};
}

}  // namespace quillmark::pkzip
