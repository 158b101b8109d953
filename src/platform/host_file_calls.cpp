// The host calls of the DOS file services, made for real.
#include "platform/host_file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace quillmark::platform {

// Passes file requests to the matching Unix calls and turns the errno of a failed one into a DOS
// error. The wrappers keep no state, so one shared object can serve all callers, and being virtual
// they can be replaced one by one. A failure comes back as -1 with its cause in errno, which has
// to be read before another library call overwrites it.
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
  // The copy gets the lowest free descriptor and is closed on exec; a plain dup would leave it
  // open in a program started later.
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
  // Cleared only after the directory has opened, so a failed open leaves the caller's list as it
  // was.
  names.clear();
  // readdir returns null both at the end and on an error, and only errno tells the two apart, so
  // it must be zero before the loop.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Kept aside because closedir may change errno, which the caller needs on failure.
  const int error = errno;
  ::closedir(directory);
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
  // readlink writes no terminating null, so the returned length marks the end of the target.
  if (length >= 0) target.assign(buffer, static_cast<std::size_t>(length));
  return length;
}

HostFileCalls& real_host_file_calls() {
  static HostFileCalls calls;
  return calls;
}

DosError dos_error_from_errno(int error, HostOperation operation) {
  switch (error) {
    // The host also reports ENOENT when a directory in the middle of the path is missing, so this
    // result alone does not prove that the directory exists.
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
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
    // The only errno whose DOS error depends on the operation: a failed lookup is neither a read
    // nor a write fault.
    case EIO:
      if (operation == HostOperation::read) return DosError::read_fault;
      if (operation == HostOperation::write) return DosError::write_fault;
      return DosError::general_failure;
    default:
      return DosError::general_failure;
  }
}

}  // namespace quillmark::platform
