// The DOS file services as the program and the companion programs see them: drive C: is
// the host's root, names are DOS 8.3 names (with stable aliases for host names that are
// not), and every refusal is a DOS error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillmark::platform {

/// DOS extended error codes, as the services report them.
enum class DosError : std::uint8_t {
  none = 0,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  insufficient_memory = 8,
  invalid_drive = 15,
  no_more_files = 18,
  write_protected = 19,
  unknown_unit = 20,
  drive_not_ready = 21,
  crc_error = 23,
  seek_error = 25,
  unknown_media = 26,
  sector_not_found = 27,
  out_of_paper = 28,
  write_fault = 29,
  read_fault = 30,
  general_failure = 31,
  sharing_violation = 32,
  lock_violation = 33,
  disk_full = 39,
};

/// A value or the DOS error that refused it.
template <typename T>
using DosResult = Result<T, DosError>;

/// What an open for reading takes: whatever the name reaches (the comment file of a `<`);
/// only a regular file, opened so that it cannot block: a temporary listing that someone
/// swapped for a FIFO or a device must not hang the run; or a regular file or a pipe, never
/// a device (a list file may come from a pipe, but /dev/zero would never end, and opening
/// a device can have effects of its own).
enum class ReadFrom : std::uint8_t { any_file, regular_file, file_or_pipe };

/// One directory entry as DOS find first/next report it.
struct DosDirectoryEntry {
  std::string name;  // the DOS name, "NAME.EXT" or "NAME", upper case
  bool directory = false;
  bool read_only = false;
  bool hidden = false;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // host time, seconds since the Unix epoch
  /// A symbolic link: the other fields tell what it leads to, but deleting it removes only
  /// the link, whatever that is, so it is never a directory or read-only for a deletion.
  bool link = false;
};

/// The DOS file services. Paths given to them are full DOS paths ("C:\ZIPS\A.ZIP", upper
/// or lower case, either separator) or relative ones, resolved against the current
/// directory. Lookups read the host directory fresh every time.
class DosFiles {
 public:
  virtual ~DosFiles() = default;

  /// The current drive letter, upper case ('C').
  virtual char current_drive() const = 0;
  /// The current directory of `drive` as DOS reports it: a path from the root without the
  /// drive and without a leading or trailing backslash ("HOME\ME"; empty at the root).
  /// Nothing for a drive that does not exist.
  virtual std::optional<std::string> current_directory(char drive) const = 0;

  /// Opens an existing file for reading; the result is a handle. What is not a regular
  /// file, when only one is taken, is `access_denied`.
  virtual DosResult<int> open_for_reading(std::string_view path, ReadFrom from) = 0;
  /// Opens an existing file for reading by its host name (a host path, absolute or relative
  /// to the working directory), as a name given on the host's command line is meant. What is
  /// not taken by `from` is `access_denied`; a name that reaches nothing is
  /// `file_not_found` or `path_not_found`.
  virtual DosResult<int> open_host_file_for_reading(std::string_view host_path, ReadFrom from) = 0;
  /// Reads up to `buffer.size()` bytes; 0 at the end of the file.
  virtual DosResult<std::size_t> read(int handle, std::span<std::uint8_t> buffer) = 0;
  virtual void close(int handle) = 0;

  /// The entries of a directory that match a pattern ("C:\ZIPS\*.ZIP"), in the order find
  /// first and find next give them. Hidden entries are included and marked; a directory
  /// below the root also gives "." and ".." when the pattern matches them; a name that two
  /// host entries share is left out. A pattern without wildcards gives the one entry it
  /// names. Nothing matching is an empty list; a missing directory is `path_not_found`.
  virtual DosResult<std::vector<DosDirectoryEntry>> find(std::string_view pattern) = 0;

  /// Deletes a file. A directory or a read-only file is refused with `access_denied`; a
  /// symbolic link is deleted as a link, whatever it leads to.
  virtual DosError remove(std::string_view path) = 0;

  /// The host path that a DOS path names, for handing on to host programs.
  virtual DosResult<std::string> host_path(std::string_view path) const = 0;
};

}  // namespace quillmark::platform
