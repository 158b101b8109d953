// The DOS file services on the host. Every lookup reads the directories fresh: nothing is
// cached that could go stale while other programs change the disk.
#include "platform/host_dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>

namespace quillmark::platform {

// ---- The host calls ----

int HostFileCalls::open_file(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
long HostFileCalls::read_file(int descriptor, void* buffer, std::size_t size) {
  return ::read(descriptor, buffer, size);
}
long HostFileCalls::write_file(int descriptor, const void* buffer, std::size_t size) {
  return ::write(descriptor, buffer, size);
}
int HostFileCalls::close_file(int descriptor) {
  return ::close(descriptor);
}
int HostFileCalls::duplicate(int descriptor) {
  // Close-on-exec is set in the same call, so the copy does not pass into programs started later,
  // as one from plain dup would.
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}
int HostFileCalls::remove_file(const char* path) {
  return ::unlink(path);
}
int HostFileCalls::status(const char* path, struct stat& result) {
  return ::stat(path, &result);
}
int HostFileCalls::link_status(const char* path, struct stat& result) {
  return ::lstat(path, &result);
}
int HostFileCalls::file_system_status(const char* path, struct statvfs& result) {
  return ::statvfs(path, &result);
}
int HostFileCalls::list_directory(const char* path, std::vector<std::string>& names) {
  DIR* directory = ::opendir(path);
  if (!directory) return -1;
  names.clear();
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero before the loop.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(directory);
  // closedir may change errno, and callers translate it after a failure, so the value from the
  // loop is put back.
  errno = error;
  return error == 0 ? 0 : -1;
}
int HostFileCalls::working_directory(std::string& path) {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return -1;
  path = buffer;
  return 0;
}
long HostFileCalls::read_link(const char* path, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(path, buffer, sizeof buffer);
  // readlink writes no closing zero byte, so its length bounds the text. On failure `target` keeps
  // its old value.
  if (length >= 0) target.assign(buffer, static_cast<std::size_t>(length));
  return length;
}

HostFileCalls& real_host_file_calls() {
  // Made at the first call and shared by all callers from then on.
  static HostFileCalls calls;
  return calls;
}

// Call it right after the failed host call, before anything else can change errno. The operation
// matters only for EIO, which becomes a read fault, a write fault or, for a lookup, a general
// failure.
DosError dos_error_from_errno(int error, HostOperation operation) {
  switch (error) {
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    // Reaches callers from the exclusive create in open_for_writing(), when the name turns out to
    // be taken.
    case EEXIST:
      return DosError::access_denied;
    case EROFS:
      return DosError::write_protected;
    case ETXTBSY:
    case EBUSY:
      return DosError::sharing_violation;
    case ENOSPC:
    case EDQUOT:
      return DosError::disk_full;
    case EMFILE:
    case ENFILE:
      return DosError::too_many_open_files;
    case ENOMEM:
      return DosError::insufficient_memory;
    case EBADF:
      return DosError::invalid_handle;
    case EIO:
      if (operation == HostOperation::read) return DosError::read_fault;
      if (operation == HostOperation::write) return DosError::write_fault;
      return DosError::general_failure;
    default:
      return DosError::general_failure;
  }
}

// ---- Paths ----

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

// Splits without touching the disk. "C:\DOCS\A.TXT" gives from_root and {"DOCS", "A.TXT"}, "DOCS\"
// gives {"DOCS", ""}, and "C:" alone gives {""}. A drive without a separator after it, as in
// "C:A.TXT", stays relative to the working directory.
DosResult<ParsedPath> parse_path(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    if (dos_upper_case(path.substr(0, 1)) != "C") return DosError::invalid_drive;
    path.remove_prefix(2);
  }
  ParsedPath parsed;
  parsed.from_root = !path.empty() && is_separator(path.front());
  std::string component;
  for (const char character : path) {
    // The host calls take C strings, which a zero byte would cut short, so that another file would
    // be named than the one checked.
    if (character == '\0') return DosError::path_not_found;
    if (!is_separator(character)) {
      component += character;
    } else if (!component.empty()) {
      // Empty pieces are skipped here, so leading and doubled separators add no components:
      // "\\A\\\B" splits like "\A\B".
      parsed.components.push_back(std::move(component));
      // A moved-from string has no promised content, so it is cleared before it collects the next
      // component.
      component.clear();
    }
  }
  // Pushed even when empty, so there is at least one component and resolve() can take back()
  // without a test.
  parsed.components.push_back(std::move(component));
  return parsed;
}

// Takes host names from the root down: {"home", "me"} gives "/home/me", and no components give
// "/".
std::string host_path_of(const std::vector<std::string>& components) {
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path.empty() ? "/" : path;
}

std::string child_path(const std::vector<std::string>& directory, std::string_view name) {
  std::string path = host_path_of(directory);
  // Only the root's path ends in a slash already; this keeps "//name" from arising there.
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

// The two lists run in parallel: the same index means the same entry, so neither may be sorted or
// filtered alone.
struct Listing {
  std::vector<std::string> host_names;
  std::vector<std::string> dos_names;
};

template <typename T>
bool failed(const DosResult<T>& result) {
  return std::holds_alternative<DosError>(result);
}
template <typename T>
DosError error_of(const DosResult<T>& result) {
  return std::get<DosError>(result);
}

// Read-only means that nobody has a write bit: mode 0444 is read-only, 0644 is not, whoever runs
// the program.
bool has_no_write_permission(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

/// A path resolved as far as the host has it: the directory that holds its last component,
/// that component as typed (empty when the path names the directory itself), and the host
/// entry or device it names.
struct HostDosFiles::Resolution {
  // Host names from the root down, not the typed ones, so they can go straight into
  // host_path_of(). Empty stands for the root.
  std::vector<std::string> directory;
  std::string last;
  // Set only when the last component was looked up and found. It is also unset for a device, a
  // wildcard or an empty last component, so callers test those cases first.
  std::optional<std::string> host_name;
  DosDevice device = DosDevice::none;
};

namespace {

DosResult<Listing> list_entries(HostFileCalls& calls, const std::string& host_directory) {
  Listing listing;
  if (calls.list_directory(host_directory.c_str(), listing.host_names) != 0)
    return dos_error_from_errno(errno, HostOperation::lookup);
  // Sorted before the DOS names are made, so they are derived from the same sequence whatever
  // order the host lists the directory in. dos_path_of() also relies on the order for its binary
  // search.
  std::sort(listing.host_names.begin(), listing.host_names.end());
  listing.dos_names = dos_names_for(listing.host_names);
  return listing;
}

}  // namespace

DosResult<std::vector<std::string>> HostDosFiles::working_components() const {
  std::string working;
  if (calls_.working_directory(working) != 0)
    return dos_error_from_errno(errno, HostOperation::lookup);
  const DosResult<ParsedPath> parsed = parse_path(working);
  if (failed(parsed)) return error_of(parsed);
  std::vector<std::string> components = std::get<ParsedPath>(parsed).components;
  // The root "/" parses to one empty component, which is dropped here so that the root becomes the
  // empty list, as everywhere else in this code.
  if (!components.empty() && components.back().empty()) components.pop_back();
  return components;
}

// Returns the entry's name as the host spells it, found by listing the directory and comparing the
// typed component with both its host and its DOS names.
DosResult<std::string> HostDosFiles::look_up(const std::vector<std::string>& directory,
                                             std::string_view component) const {
  const std::string host_directory = host_path_of(directory);
  DosResult<Listing> listing = list_entries(calls_, host_directory);
  if (failed(listing)) {
    // A directory that may be passed through but not read (mode 711) still reaches the
    // entries whose host names are typed exactly or in lower case.
    if (error_of(listing) != DosError::access_denied) return error_of(listing);
    struct stat status {};
    std::string lower(component);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char character) {
      return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                  : character;
    });
    // The exact spelling goes first: "README" is tried as "README" and then as "readme". The link
    // itself is examined, so a link whose target is gone still counts as found, as it does in a
    // listing.
    for (const std::string& name : {std::string(component), lower}) {
      if (calls_.link_status(child_path(directory, name).c_str(), status) == 0) return name;
    }
    return DosError::file_not_found;
  }
  const Listing& entries = std::get<Listing>(listing);
  const auto index = find_entry(entries.host_names, entries.dos_names, component);
  if (!index) return DosError::file_not_found;
  return entries.host_names[*index];
}

// Picks the starting directory, walks every component but the last, then looks up the last. A
// missing last entry is no error here: with a host directory /docs, "\DOCS\NEW.TXT" gives
// directory {"docs"}, last "NEW.TXT" and no host_name, which open_for_writing() needs to create a
// file and locate() turns into file not found.
DosResult<HostDosFiles::Resolution> HostDosFiles::resolve(std::string_view path) const {
  const DosResult<ParsedPath> parsed_result = parse_path(path);
  if (failed(parsed_result)) return error_of(parsed_result);
  const ParsedPath& parsed = std::get<ParsedPath>(parsed_result);

  Resolution resolution;
  if (!parsed.from_root) {
    DosResult<std::vector<std::string>> working = working_components();
    // A relative path cannot be placed without the working directory, so whatever the cause, the
    // caller sees a path that is not found.
    if (failed(working)) return DosError::path_not_found;
    resolution.directory = std::move(std::get<std::vector<std::string>>(working));
  }
  // Walks one directory step; every failure on the way is a path that is not found.
  const auto enter = [&](const std::string& component) -> DosError {
    if (component == ".") return DosError::none;
    if (component == "..") {
      if (resolution.directory.empty()) return DosError::path_not_found;
      // Drops the last name walked, so after a symbolic link ".." leads back to the directory that
      // holds the link, not to the parent of its target.
      resolution.directory.pop_back();
      return DosError::none;
    }
    if (has_wildcards(component) || device_named(component) != DosDevice::none)
      return DosError::path_not_found;
    const DosResult<std::string> host_name = look_up(resolution.directory, component);
    if (failed(host_name)) return DosError::path_not_found;
    struct stat status {};
    const std::string next = child_path(resolution.directory, std::get<std::string>(host_name));
    // Follows links, so a link to a directory can be walked through like the directory itself.
    if (calls_.status(next.c_str(), status) != 0 || !S_ISDIR(status.st_mode))
      return DosError::path_not_found;
    resolution.directory.push_back(std::get<std::string>(host_name));
    return DosError::none;
  };
  for (std::size_t index = 0; index + 1 < parsed.components.size(); ++index) {
    if (const DosError error = enter(parsed.components[index]); error != DosError::none)
      return error;
  }
  const std::string& last = parsed.components.back();
  // A closing "." or ".." is walked too and leaves `last` empty, so the result looks the same as
  // for a path that ends in a separator.
  if (last == "." || last == "..") {
    if (const DosError error = enter(last); error != DosError::none) return error;
    return resolution;
  }
  resolution.last = last;
  resolution.device = device_named(last);
  // These have no single entry to look up: an empty last means the directory itself, a device
  // needs no file, and a pattern is left to find().
  if (last.empty() || resolution.device != DosDevice::none || has_wildcards(last))
    return resolution;
  const DosResult<std::string> host_name = look_up(resolution.directory, last);
  if (!failed(host_name)) {
    resolution.host_name = std::get<std::string>(host_name);
  } else if (error_of(host_name) != DosError::file_not_found) {
    // Anything but a plain miss, such as an I/O error while listing, is passed on; taken for a
    // missing file, it would let a caller go on to create one.
    return error_of(host_name);
  }
  return resolution;
}

// Lists each parent in turn to find the DOS name of the next component, because that name can
// depend on its neighbours. It costs one directory listing per component.
std::string HostDosFiles::dos_path_of(const std::vector<std::string>& components) const {
  std::string path = "C:";
  std::vector<std::string> parent;
  for (const std::string& component : components) {
    std::string name;
    const DosResult<Listing> listing = list_entries(calls_, host_path_of(parent));
    if (!failed(listing)) {
      const Listing& entries = std::get<Listing>(listing);
      const auto at =
          std::lower_bound(entries.host_names.begin(), entries.host_names.end(), component);
      // lower_bound gives the first name not less than the one sought, which may be a neighbour or
      // the end, so only an exact match is used.
      if (at != entries.host_names.end() && *at == component)
        name = entries.dos_names[static_cast<std::size_t>(at - entries.host_names.begin())];
    }
    if (name.empty()) {
      // An unreadable parent: the name's own rule without the neighbours.
      const std::string upper = dos_upper_case(component);
      name = is_valid_short_name(upper) ? upper : short_alias(component);
    }
    path += "\\" + name;
    // The next listing needs the host's spelling, so the host name is added here and not the DOS
    // name.
    parent.push_back(component);
  }
  // Only the root carries a closing backslash: "C:\" but "C:\HOME".
  return components.empty() ? path + "\\" : path;
}

// ---- The services ----

std::optional<std::string> HostDosFiles::current_directory(char drive) const {
  if (drive != 'C' && drive != 'c') return std::nullopt;
  const DosResult<std::vector<std::string>> components = working_components();
  if (failed(components)) return std::nullopt;
  // "C:\HOME\ME" without the drive and the backslash after it.
  return dos_path_of(std::get<std::vector<std::string>>(components)).substr(3);
}

// Finds only what exists. Devices are answered with fixed paths before any file test; for the
// rest, the host names give the host path and dos_path_of() the DOS one.
DosResult<DosLocation> HostDosFiles::locate(std::string_view path) const {
  const DosResult<Resolution> resolved = resolve(path);
  if (failed(resolved)) return error_of(resolved);
  const Resolution& resolution = std::get<Resolution>(resolved);
  DosLocation location;
  location.device = resolution.device;
  switch (resolution.device) {
    case DosDevice::null:
      location.dos_path = "NUL";
      location.host_path = "/dev/null";
      return location;
    case DosDevice::console:
      location.dos_path = "CON";
      location.host_path = "/dev/tty";
      return location;
    case DosDevice::unsupported:
      return DosError::access_denied;
    case DosDevice::none:
      break;
  }
  if (has_wildcards(resolution.last)) return DosError::file_not_found;
  std::vector<std::string> components = resolution.directory;
  // With an empty last component the directory itself is meant, and its components already make
  // the whole path.
  if (!resolution.last.empty()) {
    if (!resolution.host_name) return DosError::file_not_found;
    components.push_back(*resolution.host_name);
  }
  location.host_path = host_path_of(components);
  struct stat status {};
  // This follows links, so a link whose target is gone passes the lookup but fails here as file
  // not found.
  if (calls_.status(location.host_path.c_str(), status) != 0)
    return dos_error_from_errno(errno, HostOperation::lookup);
  location.directory = S_ISDIR(status.st_mode);
  location.dos_path = dos_path_of(components);
  return location;
}

DosResult<std::string> HostDosFiles::host_path(std::string_view path) const {
  DosResult<DosLocation> location = locate(path);
  if (failed(location)) return error_of(location);
  return std::move(std::get<DosLocation>(location).host_path);
}

DosResult<int> HostDosFiles::open_for_reading(std::string_view path) {
  const DosResult<DosLocation> located = locate(path);
  if (failed(located)) return error_of(located);
  const DosLocation& location = std::get<DosLocation>(located);
  // Reading the console is not offered: the keyboard belongs to the program's own handler.
  if (location.device == DosDevice::console) return DosError::access_denied;
  // The host would open a directory for reading and fail only at the first read, so it is refused
  // here.
  if (location.directory) return DosError::access_denied;
  const int descriptor = calls_.open_file(location.host_path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (descriptor < 0) return dos_error_from_errno(errno, HostOperation::lookup);
  return descriptor;
}

// Repeats only when a signal broke in. The count may be smaller than the buffer, and 0 for a
// non-empty buffer means the end of the file.
DosResult<std::size_t> HostDosFiles::read(int handle, std::span<std::uint8_t> buffer) {
  for (;;) {
    const long count = calls_.read_file(handle, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return dos_error_from_errno(errno, HostOperation::read);
  }
}

// Goes on from where a short write stopped: if 300 of 512 bytes went out, the next call offers the
// last 212. On an error the caller learns the error but not how many bytes were already written.
DosResult<std::size_t> HostDosFiles::write(int handle, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const long count = calls_.write_file(handle, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return dos_error_from_errno(errno, HostOperation::write);
    written += static_cast<std::size_t>(count);
  }
  return written;
}

void HostDosFiles::close(int handle) {
  calls_.close_file(handle);
}

// Settles devices first, then looks for an existing entry to append to or truncate, and creates a
// file only when neither the typed name nor its short form is there.
DosResult<int> HostDosFiles::open_for_writing(std::string_view path, WriteMode mode) {
  DosResult<Resolution> resolved = resolve(path);
  if (failed(resolved)) return error_of(resolved);
  Resolution& resolution = std::get<Resolution>(resolved);
  int descriptor = -1;
  switch (resolution.device) {
    case DosDevice::null:
      descriptor = calls_.open_file("/dev/null", O_WRONLY | O_CLOEXEC, 0);
      break;
    case DosDevice::console:
      // The caller gets a copy, so that close() on this handle leaves the program's own standard
      // output open.
      descriptor = calls_.duplicate(STDOUT_FILENO);
      break;
    case DosDevice::unsupported:
      return DosError::access_denied;
    case DosDevice::none:
      break;
  }
  if (resolution.device != DosDevice::none) {
    if (descriptor < 0) return dos_error_from_errno(errno, HostOperation::lookup);
    return descriptor;
  }
  if (resolution.last.empty()) return DosError::access_denied;
  if (has_wildcards(resolution.last)) return DosError::path_not_found;

  const int mode_flags = mode == WriteMode::append ? O_APPEND : O_TRUNC;
  const std::optional<std::string> new_name = short_name_for_new_file(resolution.last);
  // Looks again only when the typed name was not found and differs from its short form; otherwise
  // this would repeat the lookup made in resolve().
  if (!resolution.host_name && new_name && *new_name != dos_upper_case(resolution.last)) {
    // A long typed name stands for its 8.3 form, which may exist already.
    const DosResult<std::string> existing = look_up(resolution.directory, *new_name);
    if (!failed(existing)) resolution.host_name = std::get<std::string>(existing);
  }
  if (resolution.host_name) {
    const std::string target = child_path(resolution.directory, *resolution.host_name);
    struct stat status {};
    if (calls_.status(target.c_str(), status) != 0)
      return dos_error_from_errno(errno, HostOperation::lookup);
    // Tested before the open because the host would let root write to a file without write bits.
    if (S_ISDIR(status.st_mode) || has_no_write_permission(status)) return DosError::access_denied;
    // Without O_CREAT, a file that vanished since the lookup gives an error instead of coming back
    // empty.
    descriptor = calls_.open_file(target.c_str(), O_WRONLY | O_CLOEXEC | mode_flags, 0);
  } else {
    // Comes after the branch for existing entries, so a name that has no short form can still open
    // a file already there and is refused only for a new one.
    if (!new_name) return DosError::access_denied;
    // O_EXCL: a name that lookup did not reach (one that two entries share) is never
    // overwritten behind the user's back.
    const std::string target = child_path(resolution.directory, *new_name);
    descriptor = calls_.open_file(target.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | mode_flags, 0666);
  }
  if (descriptor < 0) return dos_error_from_errno(errno, HostOperation::lookup);
  return descriptor;
}

std::optional<DosDirectoryEntry> HostDosFiles::entry_for(const std::string& host_path,
                                                         std::string dos_name,
                                                         std::string host_name) const {
  struct stat status {};
  // The first call describes a link's target; the second falls back to the link itself, so a link
  // without a target is still listed.
  if (calls_.status(host_path.c_str(), status) != 0 &&
      calls_.link_status(host_path.c_str(), status) != 0)
    return std::nullopt;  // gone since the directory was read
  DosDirectoryEntry entry;
  entry.name = std::move(dos_name);
  entry.host_name = std::move(host_name);
  entry.directory = S_ISDIR(status.st_mode);
  entry.read_only = has_no_write_permission(status);
  // A leading dot hides an entry: ".profile" is hidden, while "." fails the length test and ".."
  // is excluded by name.
  entry.hidden =
      entry.host_name.size() > 1 && entry.host_name.front() == '.' && entry.host_name != "..";
  entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(status.st_size);
  entry.modified_seconds = static_cast<std::int64_t>(status.st_mtime);
  return entry;
}

// Finding nothing gives an empty list, not an error; errors are kept for a path that cannot be
// resolved or, with a pattern, a directory that cannot be listed. A name without wildcards yields
// at most one entry.
DosResult<std::vector<DosDirectoryEntry>> HostDosFiles::find(std::string_view pattern) {
  const DosResult<Resolution> resolved = resolve(pattern);
  if (failed(resolved)) return error_of(resolved);
  const Resolution& resolution = std::get<Resolution>(resolved);
  std::vector<DosDirectoryEntry> found;
  if (resolution.last.empty() || resolution.device != DosDevice::none) return found;
  if (!has_wildcards(resolution.last)) {
    if (!resolution.host_name) return found;
    const std::string path = child_path(resolution.directory, *resolution.host_name);
    const std::string upper = dos_upper_case(resolution.last);
    const DosResult<Listing> listing = list_entries(calls_, host_path_of(resolution.directory));
    // The typed name stands in only when the directory cannot be listed; otherwise the loop below
    // replaces it with the entry's own DOS name.
    std::string dos_name = upper;
    if (!failed(listing)) {
      const Listing& entries = std::get<Listing>(listing);
      for (std::size_t index = 0; index < entries.host_names.size(); ++index) {
        if (entries.host_names[index] == *resolution.host_name) dos_name = entries.dos_names[index];
      }
    }
    if (auto entry = entry_for(path, dos_name, *resolution.host_name)) found.push_back(*entry);
    return found;
  }

  const std::string directory = host_path_of(resolution.directory);
  const DosResult<Listing> listing = list_entries(calls_, directory);
  if (failed(listing)) return error_of(listing);
  const Listing& entries = std::get<Listing>(listing);
  if (!resolution.directory.empty()) {
    // A directory below the root lists itself and its parent, as DOS directories hold them.
    std::vector<std::string> parent = resolution.directory;
    parent.pop_back();
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{".", directory},
          std::pair<std::string, std::string>{"..", host_path_of(parent)}}) {
      // These two go through the same pattern test as the real entries, so they appear only when
      // the pattern accepts them.
      if (!matches_pattern(name, resolution.last)) continue;
      if (auto entry = entry_for(path, name, name)) found.push_back(*entry);
    }
  }
  std::map<std::string, int> uses;
  // Counted over the whole directory before any filtering: if two entries both come out as A.TXT,
  // the count is 2 and the loop below skips both.
  for (const std::string& name : entries.dos_names) ++uses[name];
  for (std::size_t index = 0; index < entries.host_names.size(); ++index) {
    // A name that two entries share reaches neither, so it is not shown either.
    if (uses[entries.dos_names[index]] > 1) continue;
    if (!matches_pattern(entries.dos_names[index], resolution.last)) continue;
    // An entry deleted since the listing gives no result and is left out, without failing the
    // search.
    if (auto entry = entry_for(child_path(resolution.directory, entries.host_names[index]),
                               entries.dos_names[index], entries.host_names[index]))
      found.push_back(*entry);
  }
  return found;
}

// Deletes one existing file. Patterns are refused as not found, so a caller that wants several
// gone must find() them and remove each.
DosError HostDosFiles::remove(std::string_view path) {
  const DosResult<Resolution> resolved = resolve(path);
  if (failed(resolved)) return error_of(resolved);
  const Resolution& resolution = std::get<Resolution>(resolved);
  if (resolution.device != DosDevice::none || resolution.last.empty())
    return DosError::access_denied;
  if (has_wildcards(resolution.last) || !resolution.host_name) return DosError::file_not_found;
  const std::string target = child_path(resolution.directory, *resolution.host_name);
  struct stat status {};
  if (calls_.status(target.c_str(), status) != 0)
    return dos_error_from_errno(errno, HostOperation::lookup);
  // The permission bits decide, not the host's verdict: root may delete anything.
  if (S_ISDIR(status.st_mode) || has_no_write_permission(status)) return DosError::access_denied;
  // For a link, the tests above looked at its target, but this removes the link itself and leaves
  // the target in place.
  if (calls_.remove_file(target.c_str()) != 0)
    return dos_error_from_errno(errno, HostOperation::lookup);
  return DosError::none;
}

// Accepts a file's path as well, since locate() takes both, and answers for the file system that
// holds it.
DosResult<std::uint64_t> HostDosFiles::free_space_bytes(std::string_view directory_path) const {
  const DosResult<DosLocation> located = locate(directory_path);
  if (failed(located)) return error_of(located);
  struct statvfs file_system {};
  if (calls_.file_system_status(std::get<DosLocation>(located).host_path.c_str(), file_system) != 0)
    return dos_error_from_errno(errno, HostOperation::lookup);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Both are widened before the multiplication, so a large disk does not
  // overflow a narrower type.
  return static_cast<std::uint64_t>(file_system.f_bavail) *
         static_cast<std::uint64_t>(file_system.f_frsize);
}

}  // namespace quillmark::platform
