// DOS paths named by their host names.
#include "job/host_names.h"

#include <vector>

namespace quillmark::job {
namespace {

// Gives a host path for a DOS path even when its last parts do not exist yet. host_form splits the
// path into components, asks host_path for the longest leading part that resolves, and has joined
// add the rest as typed. The result is therefore no proof that the file exists.
bool is_separator(char character) {
  return character == '\\' || character == '/';
}

std::string_view trimmed(std::string_view path) {
  while (!path.empty() && (is_separator(path.back()) || path.back() == ' ')) path.remove_suffix(1);
  while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
  return path;
}

std::string joined(std::string base, const std::vector<std::string_view>& components,
                   std::size_t from) {
  for (std::size_t index = from; index < components.size(); ++index) {
    // A base of "/" already ends in the separator and gets no second one.
    if (base.empty() || base.back() != '/') base += '/';
    base += components[index];
  }
  return base;
}

}  // namespace

std::string host_form(const platform::DosFiles& files, std::string_view dos_path) {
  const std::string_view path = trimmed(dos_path);
  // A drive prefix is not a component, but it stays in the text given to host_path.
  const std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  const bool from_root = path.size() > start && is_separator(path[start]);

  // Each component with the end of the text that reaches it.
  std::vector<std::string_view> components;
  // For C:\DOCS\\NEW the components are DOCS and NEW and the ends 7 and 12; the doubled separator
  // adds no empty component.
  std::vector<std::size_t> ends;
  for (std::size_t at = start; at < path.size();) {
    while (at < path.size() && is_separator(path[at])) ++at;
    const std::size_t end = std::min(path.find_first_of("\\/", at), path.size());
    if (end > at) {
      components.push_back(path.substr(at, end - at));
      ends.push_back(end);
    }
    at = end;
  }
  // Longest first: if only C:\DOCS exists, C:\DOCS\NEW\A.ZIP resolves at count 1, and NEW/A.ZIP is
  // appended.
  for (std::size_t count = components.size(); count > 0; --count) {
    const platform::DosResult<std::string> found = files.host_path(path.substr(0, ends[count - 1]));
    if (found) return joined(*found, components, count);
  }
  // Not even the first component exists: it lies in the root or the working directory.
  const std::string base(from_root ? std::string(path.substr(0, start)) + "\\"
                                   : std::string(path.substr(0, start)) + ".");
  const platform::DosResult<std::string> found = files.host_path(base);
  return joined(found ? *found : (from_root ? "/" : "."), components, 0);
}

}  // namespace quillmark::job
