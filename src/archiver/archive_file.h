// Reaching an archive by its name and holding it open and locked: the one way both the
// replacement of its comment and the read of its end get at the file, so that neither ever
// opens a device or a FIFO, nor reads a file another archiver is changing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "archiver/end_record.h"
#include "core/result.h"
#include "host/host_calls.h"
#include "host/interrupt_check.h"

namespace quillmark::archiver {

/// Why an archive cannot be had: the line that names it, and the same in plain words.
struct ArchiveRefusal {
  std::string message;
  std::string reason;
};

/// How the archive is opened and locked: to be read under a shared lock, or to be changed
/// under an exclusive one.
enum class ArchiveAccess { read, change };

/// The open archive, reached through the host calls; closed when it goes out of scope.
class OpenArchive {
 public:
  OpenArchive(platform::HostCalls& calls, int descriptor)
      : calls_(&calls), descriptor_(descriptor) {}
  OpenArchive(OpenArchive&& other) noexcept
      : calls_(other.calls_), descriptor_(std::exchange(other.descriptor_, -1)) {}
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  OpenArchive& operator=(OpenArchive&&) = delete;
  ~OpenArchive();

  /// Reads exactly `buffer.size()` bytes; EIO when the file ends first.
  platform::HostResult<> read_exactly(std::uint64_t offset, std::span<std::uint8_t> buffer);
  /// Writes all of `bytes`; normally in one call, more only after a short write. A write
  /// that takes nothing is ENOSPC.
  platform::HostResult<> write_all(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  /// Grows the file from `old_size` to `new_size` over space allocated first, so that the
  /// comment's write cannot run out of room and a write cut short leaves zeros, never a
  /// comment running past the end: allocated without changing the size, then the size set.
  /// Where the file system cannot allocate so, posix_fallocate does both at once.
  platform::HostResult<> grow(std::uint64_t old_size, std::uint64_t new_size);
  platform::HostResult<> lock(int operation);
  platform::HostResult<> truncate(std::uint64_t length);
  platform::HostResult<> set_times(const timespec (&times)[2]);
  platform::HostResult<struct stat> status();
  /// The end record of the file, `size_bytes` long.
  Result<EndRecord, ArchiveFault> locate_end(std::uint64_t size_bytes);

 private:
  platform::HostCalls* calls_;
  int descriptor_;
};

/// An archive open and locked, and what it was once the lock was held.
struct LockedArchive {
  OpenArchive file;
  struct stat status {};
};

/// What to reach and how.
struct ArchiveOpening {
  const std::string& host_path;
  const std::string& display_name;  // as messages name it
  ArchiveAccess access = ArchiveAccess::read;
  int lock_wait_ms = 0;  // how long another program's lock is waited for
  // Asked while the lock is awaited; none where only a signal ends the program.
  const platform::InterruptCheck* interrupt = nullptr;
};

/// Reaches the regular file `host_path` names (symbolic links followed) without opening
/// anything else, opens it for the access asked (without touching its access time where the
/// host allows), locks it, and checks that the name still reaches it once it is locked.
Result<LockedArchive, ArchiveRefusal> open_locked_archive(platform::HostCalls& calls,
                                                          const ArchiveOpening& opening);

/// A failed call in a message's words: its errno alone ("Permission denied"), not the call.
std::string describe_error(const platform::HostError& error);

/// The refusal for an archive whose end record cannot be used.
ArchiveRefusal archive_refusal(const std::string& name, const ArchiveFault& fault);

/// The refusal for a read of the archive that failed.
ArchiveRefusal read_refusal(const std::string& name, const platform::HostError& error);

}  // namespace quillmark::archiver
