// The host system calls of the DOS file services, behind one seam so that tests can make
// any of them fail, and the DOS error that each errno stands for.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace quillmark::platform {

/// The host calls. Each does what the call of its name does: -1 with errno set on failure.
/// The base class makes the real calls; a test overrides the ones it wants to fail.
class HostFileCalls {
 public:
  virtual ~HostFileCalls() = default;
  virtual int open_file(const char* path, int flags, unsigned mode);
  virtual long read_file(int descriptor, void* buffer, std::size_t size);
  virtual long write_file(int descriptor, const void* buffer, std::size_t size);
  virtual int close_file(int descriptor);
  virtual int duplicate(int descriptor);
  virtual int remove_file(const char* path);
  virtual int status(const char* path, struct stat& result);
  virtual int link_status(const char* path, struct stat& result);
  virtual int file_system_status(const char* path, struct statvfs& result);
  /// The names in a directory, "." and ".." left out, in no particular order.
  virtual int list_directory(const char* path, std::vector<std::string>& names);
  virtual int working_directory(std::string& path);
  virtual long read_link(const char* path, std::string& target);
};

/// The calls as the host makes them.
HostFileCalls& real_host_file_calls();

/// What a failed host call was doing, where one errno means different DOS errors.
enum class HostOperation : std::uint8_t { lookup, read, write };

/// The DOS error for a host errno: ENOENT file not found; ENOTDIR path not found; EACCES,
/// EPERM, EISDIR access denied; EROFS write-protected; ETXTBSY, EBUSY sharing violation;
/// ENOSPC disk full; EIO a read or write fault, or general failure; the rest general failure.
DosError dos_error_from_errno(int error, HostOperation operation);

}  // namespace quillmark::platform
