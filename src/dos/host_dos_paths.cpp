// DOS paths on the host. A lookup reads the directory, unless this process holds a table
// of it that is provably current (see directory_tables.h); nothing else is kept.
#include "dos/host_dos_paths.h"

#include <algorithm>

#include "core/ascii.h"
#include "dos/host_dos_errors.h"

namespace quillmark::platform {

std::string host_path_of(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::size_t size = 0;
  for (const std::string& component : components) size += 1 + component.size();
  std::string path;
  path.reserve(size);
  for (const std::string& component : components) {
    path += '/';
    path += component;
  }
  return path;
}

std::string child_path(const std::vector<std::string>& directory, std::string_view name) {
  std::string path = host_path_of(directory);
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

namespace {

bool is_separator(char character) {
  return character == '\\' || character == '/';
}

// A DOS path taken apart: whether it starts at the root, and its components. The last
// component is empty when the path ends in a separator.
struct ParsedPath {
  bool from_root = false;
  std::vector<std::string> components;
};

DosResult<ParsedPath> parse_path(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    if (ascii_upper_case(path.substr(0, 1)) != "C") return DosError::invalid_drive;
    path.remove_prefix(2);
  }
  ParsedPath parsed;
  parsed.from_root = !path.empty() && is_separator(path.front());
  std::string component;
  for (const char character : path) {
    if (character == '\0') return DosError::path_not_found;
    if (!is_separator(character)) {
      component += character;
    } else if (!component.empty()) {
      parsed.components.push_back(std::move(component));
      component.clear();
    }
  }
  parsed.components.push_back(std::move(component));
  return parsed;
}

}  // namespace

DosResult<DirectoryNames> HostDosPaths::host_names(
    const std::vector<std::string>& directory) const {
  HostResult<DirectoryNames> names = calls_.list_directory(host_path_of(directory).c_str());
  if (!names) return dos_error_from_host(names.error(), HostOperation::lookup);
  return std::move(*names);
}

DosResult<std::shared_ptr<const DirectoryListing>> HostDosPaths::list(
    const std::vector<std::string>& directory) const {
  DosResult<Read> read_now = read(host_path_of(directory), ListingWanted::always);
  if (!read_now) return read_now.error();
  return std::move(read_now->listing);
}

DosResult<HostDosPaths::Read> HostDosPaths::read(const std::string& path,
                                                 ListingWanted wanted) const {
  tables_.forget(path);
  // The scan's time is taken before the names are read and the directory's times after:
  // a change made while it was read then shows in times too young to trust.
  const HostResult<timespec> scan_start = calls_.file_time_clock();
  HostResult<DirectoryNames> names = calls_.list_directory(path.c_str());
  if (!names) return dos_error_from_host(names.error(), HostOperation::lookup);
  const HostResult<struct stat> after_scan = calls_.status(path.c_str());
  const bool kept = scan_start && after_scan && tables_.trustworthy(path, *scan_start, *after_scan);
  Read result;
  if (kept || wanted == ListingWanted::always) {
    result.listing = std::make_shared<const DirectoryListing>(std::move(*names));
  } else {
    result.names = std::move(*names);
  }
  // An earlier table of the directory gives way to this read, kept or not.
  if (scan_start && after_scan) tables_.record(path, *scan_start, *after_scan, result.listing);
  return result;
}

DosResult<std::vector<std::string>> HostDosPaths::working_directory() const {
  const HostResult<std::string> found = calls_.working_directory();
  if (!found) return dos_error_from_host(found.error(), HostOperation::lookup);
  const std::string& working = *found;
  // A host path: only "/" separates, a backslash is part of a host name.
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < working.size()) {
    const std::size_t slash = std::min(working.find('/', start), working.size());
    if (slash > start) components.push_back(working.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

DosResult<std::string> HostDosPaths::look_up(const std::vector<std::string>& directory,
                                             std::string_view component,
                                             const struct stat* directory_status) const {
  const TableLookup held = tables_.look_up(host_path_of(directory), component, directory_status);
  if (held.answer == TableAnswer::found) return held.host_name;
  if (held.answer == TableAnswer::absent) return DosError::file_not_found;
  // No current table: the directory is read as it is now.
  DosResult<Read> read_now = read(host_path_of(directory), ListingWanted::when_kept);
  if (read_now.ok()) {
    // A table that can be trusted is kept for the lookups after this one; one name alone
    // needs only the host names, not the DOS names of every entry.
    const Read& names = read_now.value();
    if (names.listing) {
      const std::optional<std::string_view> found = names.listing->find(component);
      if (!found) return DosError::file_not_found;
      return std::string(*found);
    }
    const auto index = find_entry_by_host_names(names.names, component);
    if (!index) return DosError::file_not_found;
    return std::string(names.names[*index]);
  }
  const DosError error = read_now.error();
  // A directory that may be passed through but not read (mode 711) still reaches the
  // entries whose host names are typed exactly or in lower case.
  if (error != DosError::access_denied) return error;
  std::string lower(component);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
  });
  for (const std::string& name : {std::string(component), lower}) {
    if (calls_.link_status(child_path(directory, name).c_str())) return name;
  }
  return DosError::file_not_found;
}

DosResult<std::string> HostDosPaths::host_entry(const std::string& host_directory,
                                                std::string_view wanted) const {
  const TableLookup held = tables_.look_up_host_name(host_directory, wanted);
  if (held.answer == TableAnswer::found) return held.host_name;
  if (held.answer == TableAnswer::absent) return DosError::file_not_found;
  DosResult<Read> read_now = read(host_directory, ListingWanted::when_kept);
  if (!read_now) return read_now.error();
  if (read_now->listing) {
    const std::optional<std::string_view> found = read_now->listing->find_host_name(wanted);
    if (!found) return DosError::file_not_found;
    return std::string(*found);
  }
  std::optional<std::string> found = matching_host_name(read_now->names, wanted);
  if (!found) return DosError::file_not_found;
  return std::move(*found);
}

DosResult<HostResolution> HostDosPaths::resolve(std::string_view path) const {
  const DosResult<ParsedPath> parsed_result = parse_path(path);
  if (!parsed_result.ok()) return parsed_result.error();
  const ParsedPath& parsed = parsed_result.value();

  HostResolution resolution;
  // A device alone ("NUL") is the device wherever the working directory is.
  if (parsed.components.size() == 1 && !parsed.from_root &&
      device_named(parsed.components.back()) != DosDevice::none) {
    resolution.last = parsed.components.back();
    resolution.device = device_named(resolution.last);
    return resolution;
  }
  if (!parsed.from_root) {
    DosResult<std::vector<std::string>> working = working_directory();
    if (!working.ok()) return DosError::path_not_found;
    resolution.directory = std::move(working.value());
  }
  // The status of the directory reached, taken as it was entered: the next lookup in it
  // checks its table against that instead of taking it again.
  std::optional<struct stat> entered;
  // Walks one directory step; every failure on the way is a path that is not found.
  const auto enter = [&](const std::string& component) -> DosError {
    if (component == ".") return DosError::none;
    if (component == "..") {
      if (resolution.directory.empty()) return DosError::path_not_found;
      resolution.directory.pop_back();
      entered.reset();
      return DosError::none;
    }
    if (has_wildcards(component) || device_named(component) != DosDevice::none)
      return DosError::path_not_found;
    const DosResult<std::string> host_name =
        look_up(resolution.directory, component, entered ? &*entered : nullptr);
    if (!host_name.ok()) return DosError::path_not_found;
    const std::string next = child_path(resolution.directory, host_name.value());
    const HostResult<struct stat> status = calls_.status(next.c_str());
    if (!status || !S_ISDIR(status->st_mode)) return DosError::path_not_found;
    resolution.directory.push_back(host_name.value());
    entered = *status;
    return DosError::none;
  };
  for (std::size_t index = 0; index + 1 < parsed.components.size(); ++index) {
    if (const DosError error = enter(parsed.components[index]); error != DosError::none)
      return error;
  }
  const std::string& last = parsed.components.back();
  if (last == "." || last == "..") {
    if (const DosError error = enter(last); error != DosError::none) return error;
    return resolution;
  }
  resolution.last = last;
  resolution.device = device_named(last);
  if (last.empty() || resolution.device != DosDevice::none || has_wildcards(last))
    return resolution;
  const DosResult<std::string> host_name =
      look_up(resolution.directory, last, entered ? &*entered : nullptr);
  if (host_name.ok()) {
    resolution.host_name = host_name.value();
  } else if (host_name.error() != DosError::file_not_found) {
    return host_name.error();
  }
  return resolution;
}

std::string HostDosPaths::dos_path_of(const std::vector<std::string>& components) const {
  std::string path = "C:";
  std::vector<std::string> parent;
  for (const std::string& component : components) {
    std::string name;
    const DosResult<DirectoryNames> listing = host_names(parent);
    if (listing.ok()) {
      const DirectoryNames& names = listing.value();
      if (std::find(names.begin(), names.end(), component) != names.end())
        name = dos_name_among(names, component);
    }
    if (name.empty()) {
      // An unreadable parent: the name's own rule without the neighbours.
      const std::string upper = ascii_upper_case(component);
      name = may_be_own_dos_name(upper) ? upper : short_alias(component);
    }
    path += "\\" + name;
    parent.push_back(component);
  }
  return components.empty() ? path + "\\" : path;
}
}  // namespace quillmark::platform
