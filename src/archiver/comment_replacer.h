// Replacing the comment of a ZIP archive in place: only the end record's comment length
// and the comment itself are written, so entries, links, owner and permissions stay.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "host/host_calls.h"
#include "host/interrupt_check.h"

namespace quillmark::archiver {

/// Whether the archive keeps its date and time, takes the time of the change, or is given
/// the times of the request (an undo puts back the times it recorded).
enum class TimePolicy { keep_file_time, take_time_of_change, set_given_times };

/// What the archive must still be for the change to go ahead, checked once it is locked:
/// an undo changes only the file the run changed, and only while it holds what the run
/// wrote.
struct ArchiveExpectation {
  dev_t device = 0;
  ino_t inode = 0;
  /// Its comment now,
  std::span<const std::uint8_t> comment;
  /// and every byte after it to the end of the file: none, unless what an interrupted
  /// replacement leaves is expected.
  std::span<const std::uint8_t> after_comment;
};

/// How long another program's lock on an archive is waited for, unless asked otherwise.
inline constexpr int default_lock_wait_ms = 10000;

/// One replacement to carry out.
struct ReplaceRequest {
  std::string host_path;     // the archive as the host names it
  std::string display_name;  // the archive as messages name it
  std::span<const std::uint8_t> comment;
  TimePolicy time_policy = TimePolicy::keep_file_time;
  // How long to wait for another program's lock on the archive before refusing.
  int lock_wait_ms = default_lock_wait_ms;
  // Asked before the archive is changed and while the lock is awaited; none where only a
  // signal ends the archiver (a program of its own).
  const platform::InterruptCheck* interrupt = nullptr;
  /// Written after the comment, outside its stated length: an undo puts back the zero
  /// padding a replacement dropped. Empty for a replacement.
  std::span<const std::uint8_t> after_comment;
  /// For `set_given_times`: access and modification times, as for futimens.
  timespec given_times[2]{};
  /// None, or what the archive must still be (see ArchiveExpectation).
  const ArchiveExpectation* expectation = nullptr;
  /// Every check a replacement makes (the lock included, which is then not awaited when
  /// `lock_wait_ms` is 0), and nothing written: a dry run's verdict.
  bool check_only = false;
};

/// A plain replacement: the request's other fields as they stand above.
inline ReplaceRequest replacement_of(std::string host_path, std::string display_name,
                                     std::span<const std::uint8_t> comment,
                                     TimePolicy time_policy = TimePolicy::keep_file_time) {
  ReplaceRequest request;
  request.host_path = std::move(host_path);
  request.display_name = std::move(display_name);
  request.comment = comment;
  request.time_policy = time_policy;
  return request;
}

enum class ReplaceStatus {
  replaced,  // the new comment is in place
  refused,   // nothing was changed
  failed,    // a change was begun and could not be completed or undone
  checked,   // check_only: every check passed, nothing was written
};

struct ReplaceOutcome {
  ReplaceStatus status = ReplaceStatus::refused;
  std::string message;  // one line, empty when replaced
  /// The same in plain words without the archive's name ("not a ZIP archive"), for a
  /// caller that names the archive itself; empty when replaced.
  std::string reason;
  /// Once replaced: how many bytes after the old comment (zero padding, or the remains of an
  /// interrupted replacement) were cut off with it.
  std::uint64_t dropped_trailing_bytes = 0;
};

/// Replaces the archive's comment. The name must reach a regular file (symbolic links are
/// followed); nothing else is opened, for reading or writing. The archive is locked (flock)
/// while it is read and changed, the name must still reach it once it is locked, and it is
/// left byte for byte unchanged whenever the outcome is `refused`.
ReplaceOutcome replace_comment(platform::HostCalls& calls, const ReplaceRequest& request);

}  // namespace quillmark::archiver
