// The DOS file services on a Unix host: drive C: is the host's root, the current directory
// is the host's working directory, and host entries are seen under their DOS names.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace quillmark::platform {

/// The host system calls of the DOS file services, in one place so that a test can make any
/// of them fail. Each does what the call of its name does: -1 with errno set on failure.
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

/// The DOS error for a host errno.
DosError dos_error_from_errno(int error, HostOperation operation);

/// Where a DOS path leads on the host.
struct DosLocation {
  std::string dos_path;   // in DOS names from the root: "C:\ZIPS\A.ZIP"; "NUL" for the device
  std::string host_path;  // "/zips/a.zip"; "/dev/null" for NUL
  DosDevice device = DosDevice::none;
  bool directory = false;
};

/// How a file is opened for writing: `truncate` creates or empties it, `append` creates it
/// or writes on at its end.
enum class WriteMode : std::uint8_t { truncate, append };

/// The real DOS file services. Handles are host file descriptors (see `host_descriptor`).
class HostDosFiles final : public DosFiles {
 public:
  explicit HostDosFiles(HostFileCalls& calls = real_host_file_calls()) : calls_(calls) {}

  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override;
  DosResult<int> open_for_reading(std::string_view path) override;
  DosResult<std::size_t> read(int handle, std::span<std::uint8_t> buffer) override;
  void close(int handle) override;
  DosResult<std::vector<DosDirectoryEntry>> find(std::string_view pattern) override;
  DosError remove(std::string_view path) override;
  DosResult<std::string> host_path(std::string_view path) const override;

  /// The existing entry (or device) that a path names.
  DosResult<DosLocation> locate(std::string_view path) const;
  /// Opens a file for writing. A new file gets the typed last component as its host name,
  /// upper case and cut to 8.3 ("names.tmp" creates NAMES.TMP). A file without any write
  /// permission bit is read-only and refused, whoever runs the program.
  DosResult<int> open_for_writing(std::string_view path, WriteMode mode);
  DosResult<std::size_t> write(int handle, std::span<const std::uint8_t> bytes);
  /// The free space of the file system that holds a directory, in bytes.
  DosResult<std::uint64_t> free_space_bytes(std::string_view directory_path) const;

  /// The host file descriptor of a handle, for making it a program's standard input or
  /// output. On this host the two are the same number.
  static int host_descriptor(int handle) { return handle; }

 private:
  struct Resolution;
  DosResult<Resolution> resolve(std::string_view path) const;
  DosResult<std::vector<std::string>> working_components() const;
  DosResult<std::string> look_up(const std::vector<std::string>& directory,
                                 std::string_view component) const;
  std::string dos_path_of(const std::vector<std::string>& components) const;
  std::optional<DosDirectoryEntry> entry_for(const std::string& host_path, std::string dos_name,
                                             std::string host_name) const;

  HostFileCalls& calls_;
};

}  // namespace quillmark::platform
