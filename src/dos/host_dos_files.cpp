// The DOS file services on the host.
#include "dos/host_dos_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/ascii.h"
#include "dos/directory_listing.h"
#include "dos/host_dos_errors.h"
#include "dos/redirection_temporaries.h"
#include "host/descriptor_io.h"
#include "host/owned_descriptor.h"

namespace quillmark::platform {

namespace {

bool has_no_write_permission(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool is_hidden(std::string_view host_name) {
  return host_name.size() > 1 && host_name.front() == '.' && host_name != "..";
}

}  // namespace

std::optional<std::string> HostDosFiles::current_directory(char drive) const {
  if (drive != 'C' && drive != 'c') return std::nullopt;
  const DosResult<std::vector<std::string>> components = paths_.working_directory();
  if (!components.ok()) return std::nullopt;
  // "C:\HOME\ME" without the drive and the backslash after it.
  return paths_.dos_path_of(components.value()).substr(3);
}

DosResult<DosLocation> HostDosFiles::location_of(std::string_view path) const {
  const DosResult<HostResolution> resolved = paths_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const HostResolution& resolution = resolved.value();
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
  location.components = resolution.directory;
  if (!resolution.last.empty()) {
    if (!resolution.host_name) return DosError::file_not_found;
    location.components.push_back(*resolution.host_name);
  }
  location.host_path = host_path_of(location.components);
  return location;
}

DosResult<DosLocation> HostDosFiles::locate(std::string_view path, DosPathWanted dos_path) const {
  DosResult<DosLocation> located = location_of(path);
  if (!located.ok() || located->device != DosDevice::none) return located;
  DosLocation& location = located.value();
  const HostResult<struct stat> status = calls_.status(location.host_path.c_str());
  if (!status) return dos_error_from_host(status.error(), HostOperation::lookup);
  location.directory = S_ISDIR(status->st_mode);
  if (dos_path == DosPathWanted::yes) location.dos_path = paths_.dos_path_of(location.components);
  return location;
}

DosResult<std::string> HostDosFiles::host_path(std::string_view path) const {
  // What the entry is, the program it is handed to looks at itself before it opens it.
  DosResult<DosLocation> location = location_of(path);
  if (!location.ok()) return location.error();
  return std::move(location.value().host_path);
}

DosResult<int> HostDosFiles::open_for_reading(std::string_view path, ReadFrom from) {
  const DosResult<DosLocation> located = location_of(path);
  if (!located.ok()) return located.error();
  const DosLocation& location = located.value();
  // Reading the console is not offered: the keyboard belongs to the program's own handler.
  if (location.device == DosDevice::console) return DosError::access_denied;
  if (from == ReadFrom::any_file) {
    // Whatever the name reaches is opened (a FIFO too); only a directory is no file to
    // read, which the open descriptor tells.
    const HostResult<int> descriptor =
        calls_.open_file(location.host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!descriptor) return dos_error_from_host(descriptor.error(), HostOperation::lookup);
    OwnedDescriptor file(*descriptor);
    const HostResult<struct stat> opened = calls_.descriptor_status(file.get());
    if (!opened) return dos_error_from_host(opened.error(), HostOperation::lookup);
    if (S_ISDIR(opened->st_mode)) return DosError::access_denied;
    return file.release();
  }
  if (location.device != DosDevice::none) return DosError::access_denied;
  const DosResult<int> opened = open_host_file_for_reading(location.host_path, from);
  if (!opened.ok() || from != ReadFrom::regular_file) return opened;
  // Nor one that another user put in a sticky directory: no file of ours could be that.
  OwnedDescriptor file(opened.value());
  const HostResult<struct stat> status = calls_.descriptor_status(file.get());
  const std::string directory = location.host_path.substr(0, location.host_path.rfind('/') + 1);
  const HostResult<struct stat> directory_status = calls_.status(directory.c_str());
  if (!status || !directory_status ||
      is_others_in_sticky_directory(*status, *directory_status, ::geteuid()))
    return DosError::access_denied;
  return file.release();
}

DosResult<int> HostDosFiles::open_host_file_for_reading(std::string_view host_path, ReadFrom from) {
  const std::string path(host_path);
  if (from == ReadFrom::any_file) {
    const HostResult<int> descriptor = calls_.open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!descriptor) return dos_error_from_host(descriptor.error(), HostOperation::lookup);
    return *descriptor;
  }
  const auto taken = [from](const struct stat& status) {
    return S_ISREG(status.st_mode) || (from == ReadFrom::file_or_pipe && S_ISFIFO(status.st_mode));
  };
  // Looked at before it is opened, so that no device is opened at all; then it must be what
  // was looked at. A temporary listing is opened so that a FIFO swapped in meanwhile cannot
  // make the open wait; a list file that is a pipe waits for its writer, as any reader does.
  const HostResult<struct stat> judged = calls_.status(path.c_str());
  if (!judged) return dos_error_from_host(judged.error(), HostOperation::lookup);
  if (!taken(*judged)) return DosError::access_denied;
  const int waiting = from == ReadFrom::regular_file ? O_NONBLOCK : 0;
  const HostResult<int> descriptor =
      calls_.open_file(path.c_str(), O_RDONLY | waiting | O_NOCTTY | O_CLOEXEC);
  if (!descriptor) return dos_error_from_host(descriptor.error(), HostOperation::lookup);
  OwnedDescriptor file(*descriptor);
  const HostResult<struct stat> opened = calls_.descriptor_status(file.get());
  if (!opened) return dos_error_from_host(opened.error(), HostOperation::lookup);
  if (!taken(*opened) || opened->st_dev != judged->st_dev || opened->st_ino != judged->st_ino)
    return DosError::access_denied;
  return file.release();
}

DosResult<std::size_t> HostDosFiles::read(int handle, std::span<std::uint8_t> buffer) {
  const HostResult<std::size_t> count = read_some(handle, std::as_writable_bytes(buffer), calls_);
  if (!count) return dos_error_from_host(count.error(), HostOperation::read);
  return *count;
}

DosResult<std::size_t> HostDosFiles::write(int handle, std::span<const std::uint8_t> bytes) {
  const HostResult<> written = write_all(handle, std::as_bytes(bytes), std::nullopt, calls_);
  if (!written) return dos_error_from_host(written.error(), HostOperation::write);
  return bytes.size();
}

void HostDosFiles::close(int handle) {
  calls_.close_file(handle);
}

DosResult<OutputFile> HostDosFiles::open_for_writing(std::string_view path, WriteMode mode,
                                                     NullOutput null_output) {
  DosResult<HostResolution> resolved = paths_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  HostResolution& resolution = resolved.value();
  HostResult<int> descriptor = HostError{"open", ENOENT};
  switch (resolution.device) {
    case DosDevice::null:
      if (null_output == NullOutput::dropped) return OutputFile::dropping(calls_);
      descriptor = calls_.open_file("/dev/null", O_WRONLY | O_CLOEXEC);
      break;
    case DosDevice::console:
      descriptor = calls_.duplicate(STDOUT_FILENO);
      break;
    case DosDevice::unsupported:
      return DosError::access_denied;
    case DosDevice::none:
      break;
  }
  if (resolution.device != DosDevice::none) {
    if (!descriptor) return dos_error_from_host(descriptor.error(), HostOperation::lookup);
    return OutputFile(calls_, OwnedDescriptor(*descriptor));
  }
  if (resolution.last.empty()) return DosError::access_denied;
  if (has_wildcards(resolution.last)) return DosError::path_not_found;

  const std::optional<std::string> new_name = short_name_for_new_file(resolution.last);
  if (!resolution.host_name && new_name && *new_name != ascii_upper_case(resolution.last)) {
    // A long typed name stands for its 8.3 form, which may exist already.
    const DosResult<std::string> existing = paths_.look_up(resolution.directory, *new_name);
    if (existing.ok()) resolution.host_name = existing.value();
  }
  const std::string directory = host_path_of(resolution.directory);
  const HostResult<struct stat> directory_status = calls_.status(directory.c_str());
  if (!directory_status)
    return dos_error_from_host(directory_status.error(), HostOperation::lookup);
  if (resolution.host_name) {
    const std::string target = child_path(resolution.directory, *resolution.host_name);
    const HostResult<struct stat> status = calls_.link_status(target.c_str());
    if (!status) return dos_error_from_host(status.error(), HostOperation::lookup);
    if (!may_redirect_into(*status, *directory_status, ::geteuid()) ||
        !calls_.may_write(target.c_str()))
      return DosError::access_denied;
    if (mode == WriteMode::append) return append_to(target, *status);
    return replacement(directory, target, &*status);
  }
  if (!new_name) return DosError::access_denied;
  const std::string target = child_path(resolution.directory, *new_name);
  if (mode == WriteMode::truncate) return replacement(directory, target, nullptr);
  // O_EXCL: a name that lookup did not reach (one that two entries share) is never written
  // behind the user's back, and no link planted meanwhile is followed.
  descriptor = calls_.open_file(
      target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (!descriptor) return dos_error_from_host(descriptor.error(), HostOperation::lookup);
  return OutputFile(calls_, OwnedDescriptor(*descriptor));
}

DosResult<OutputFile> HostDosFiles::append_to(const std::string& target,
                                              const struct stat& judged) {
  // Neither a link nor a FIFO swapped in since the look is opened through, nor waited on.
  const HostResult<int> descriptor = calls_.open_file(
      target.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!descriptor) {
    if (descriptor.error().error == ELOOP || descriptor.error().error == ENXIO)
      return DosError::access_denied;
    return dos_error_from_host(descriptor.error(), HostOperation::lookup);
  }
  OwnedDescriptor file(*descriptor);
  const HostResult<struct stat> opened = calls_.descriptor_status(file.get());
  if (!opened) return dos_error_from_host(opened.error(), HostOperation::lookup);
  if (opened->st_dev != judged.st_dev || opened->st_ino != judged.st_ino ||
      !S_ISREG(opened->st_mode) || opened->st_nlink != 1)
    return DosError::access_denied;
  // The program that writes it gets an ordinary descriptor.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return OutputFile(calls_, std::move(file));
}

DosResult<OutputFile> HostDosFiles::replacement(const std::string& directory,
                                                const std::string& target,
                                                const struct stat* replaced) {
  // A hidden name of its own beside the target, so that the move into place stays on one
  // file system, and DIR and lookups never see the file while it is written.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string temporary = directory + (directory.ends_with('/') ? "" : "/") +
                                  redirection_temporary_name(::getpid(), ++temporaries_named_);
    const HostResult<int> descriptor = calls_.open_file(
        temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!descriptor && descriptor.error().error == EEXIST) continue;
    if (!descriptor) return dos_error_from_host(descriptor.error(), HostOperation::lookup);
    std::optional<OutputFile::Identity> identity;
    if (replaced) identity = OutputFile::Identity::of(*replaced);
    OutputFile file(calls_, OwnedDescriptor(*descriptor), temporary, target, identity);
    // The new file keeps the permissions of the one it replaces.
    if (replaced) {
      const HostResult<> kept = calls_.change_mode(file.descriptor(), replaced->st_mode & 0777);
      if (!kept) return dos_error_from_host(kept.error(), HostOperation::write);
    }
    return file;
  }
  return DosError::access_denied;
}

std::optional<DosDirectoryEntry> HostDosFiles::entry_for(const std::string& host_path,
                                                         std::string_view dos_name,
                                                         std::string_view host_name) const {
  // The entry itself first: one call for all but links, which are shown as what they lead
  // to, or as themselves when they lead nowhere. "." and ".." are the directories
  // themselves, whatever path reached them.
  HostResult<struct stat> found = calls_.link_status(host_path.c_str());
  if (!found) return std::nullopt;  // gone since the directory was read
  const bool link = S_ISLNK(found->st_mode) && host_name != "." && host_name != "..";
  if (S_ISLNK(found->st_mode)) {
    if (HostResult<struct stat> followed = calls_.status(host_path.c_str())) found = followed;
  }
  const struct stat& status = *found;
  DosDirectoryEntry entry;
  entry.name = dos_name;
  entry.link = link;
  entry.directory = S_ISDIR(status.st_mode);
  entry.read_only = !link && has_no_write_permission(status);
  entry.hidden = is_hidden(host_name);
  entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(status.st_size);
  entry.modified_seconds = static_cast<std::int64_t>(status.st_mtime);
  return entry;
}

DosResult<std::vector<DosDirectoryEntry>> HostDosFiles::find(std::string_view pattern) {
  std::vector<DosDirectoryEntry> entries;
  const DosError error =
      for_each_match(pattern, [&](const DosDirectoryEntry& entry) { entries.push_back(entry); });
  if (error != DosError::none) return error;
  return entries;
}

DosError HostDosFiles::for_each_match(std::string_view pattern,
                                      const std::function<void(const DosDirectoryEntry&)>& found) {
  const DosResult<HostResolution> resolved = paths_.resolve(pattern);
  if (!resolved.ok()) return resolved.error();
  const HostResolution& resolution = resolved.value();
  if (resolution.last.empty() || resolution.device != DosDevice::none) return DosError::none;
  if (!has_wildcards(resolution.last)) {
    if (!resolution.host_name) return DosError::none;
    const std::string& host_name = *resolution.host_name;
    std::string dos_name = ascii_upper_case(resolution.last);
    if (const auto listing = paths_.list(resolution.directory); listing.ok()) {
      const DirectoryListing& entries = *listing.value();
      for (std::size_t place = 0; place < entries.size(); ++place) {
        if (entries.host_name(place) == host_name) dos_name = entries.dos_name(place);
      }
    }
    if (auto entry = entry_for(child_path(resolution.directory, host_name), dos_name, host_name))
      found(*entry);
    return DosError::none;
  }

  const DosResult<std::shared_ptr<const DirectoryListing>> listing =
      paths_.list(resolution.directory);
  if (!listing.ok()) return listing.error();
  const DirectoryListing& entries = *listing.value();
  std::string directory = host_path_of(resolution.directory);
  if (!resolution.directory.empty()) {
    // A directory below the root lists itself and its parent, as DOS directories hold them.
    std::vector<std::string> parent = resolution.directory;
    parent.pop_back();
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{".", directory},
          std::pair<std::string, std::string>{"..", host_path_of(parent)}}) {
      if (!matches_pattern(name, resolution.last)) continue;
      if (auto entry = entry_for(path, name, name)) found(*entry);
    }
  }
  // Every entry has a DOS name of its own (dos_names_for), so each one listed is reached
  // by it.
  if (!directory.ends_with('/')) directory += '/';
  std::string path;
  for (std::size_t place = 0; place < entries.size(); ++place) {
    if (!matches_pattern(entries.dos_name(place), resolution.last)) continue;
    path.assign(directory).append(entries.host_name(place));
    if (auto entry = entry_for(path, entries.dos_name(place), entries.host_name(place)))
      found(*entry);
  }
  return DosError::none;
}

DosResult<std::vector<AliasEntry>> HostDosFiles::aliases(std::string_view directory) const {
  // The host's own name first, as given on the host's command line; then a DOS path.
  std::string host_directory(directory);
  const HostResult<struct stat> status = calls_.status(host_directory.c_str());
  if (!status || !S_ISDIR(status->st_mode)) {
    const DosResult<DosLocation> located = locate(directory, DosPathWanted::no);
    if (!located.ok()) {
      const bool missing = located.error() == DosError::file_not_found;
      return missing ? DosError::path_not_found : located.error();
    }
    if (!located->directory || located->device != DosDevice::none) return DosError::path_not_found;
    host_directory = located->host_path;
  }
  HostResult<DirectoryNames> names = calls_.list_directory(host_directory.c_str());
  if (!names) return dos_error_from_host(names.error(), HostOperation::lookup);
  const DirectoryListing listing(std::move(*names));
  std::vector<AliasEntry> entries;
  for (std::size_t place = 0; place < listing.size(); ++place) {
    if (is_hidden(listing.host_name(place))) continue;
    entries.push_back(
        AliasEntry{std::string(listing.dos_name(place)), std::string(listing.host_name(place))});
  }
  return entries;
}

DosError HostDosFiles::remove(std::string_view path) {
  const DosResult<HostResolution> resolved = paths_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const HostResolution& resolution = resolved.value();
  if (resolution.device != DosDevice::none || resolution.last.empty())
    return DosError::access_denied;
  if (has_wildcards(resolution.last) || !resolution.host_name) return DosError::file_not_found;
  const std::string target = child_path(resolution.directory, *resolution.host_name);
  // The entry itself is judged: a link is removed as a link, whatever it leads to (a
  // directory, a read-only file, nothing), since only the link goes.
  const HostResult<struct stat> status = calls_.link_status(target.c_str());
  if (!status) return dos_error_from_host(status.error(), HostOperation::lookup);
  // The permission bits decide, not the host's verdict: root may delete anything.
  if (!S_ISLNK(status->st_mode) && (S_ISDIR(status->st_mode) || has_no_write_permission(*status)))
    return DosError::access_denied;
  const std::string directory = host_path_of(resolution.directory);
  const HostResult<struct stat> directory_status = calls_.status(directory.c_str());
  if (!directory_status) return DosError::access_denied;
  if (is_others_in_sticky_directory(*status, *directory_status, ::geteuid()))
    return DosError::access_denied;
  if (const HostResult<> removed = calls_.remove_file(target.c_str()); !removed)
    return dos_error_from_host(removed.error(), HostOperation::lookup);
  return DosError::none;
}

DosResult<std::uint64_t> HostDosFiles::free_space_bytes(std::string_view directory_path) const {
  const DosResult<DosLocation> located = locate(directory_path, DosPathWanted::no);
  if (!located.ok()) return located.error();
  const HostResult<struct statvfs> file_system =
      calls_.file_system_status(located.value().host_path.c_str());
  if (!file_system) return dos_error_from_host(file_system.error(), HostOperation::lookup);
  return static_cast<std::uint64_t>(file_system->f_bavail) *
         static_cast<std::uint64_t>(file_system->f_frsize);
}

}  // namespace quillmark::platform
