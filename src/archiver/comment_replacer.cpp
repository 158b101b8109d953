// The order of the writes is what keeps the archive safe: space for a longer comment is
// reserved without changing the file's size and only then is the file grown to its new size
// (with zeros, which no allocation can fail), the length and the comment go out in one
// write, and only then is what lay beyond cut off. At no point are the entries or the
// central directory touched, and every state a kill can leave between (or inside) these
// steps is one the end-record search accepts, so the next run repairs it. The whole change
// happens under an exclusive lock, so two archivers never interleave their writes.
#include "archiver/comment_replacer.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "archiver/end_record.h"
#include "host/descriptor_io.h"

namespace quillmark::archiver {
namespace {

using platform::HostCalls;
using platform::HostError;
using platform::HostResult;
using platform::InterruptCheck;

// Messages name the errno alone ("Permission denied"), not the call.
std::string describe_error(const HostError& error) {
  return platform::errno_text(error.error);
}

/// The open archive, reached through the host calls; closed when it goes out of scope.
class OpenArchive {
 public:
  OpenArchive(HostCalls& calls, int descriptor) : calls_(calls), descriptor_(descriptor) {}
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  ~OpenArchive() { static_cast<void>(calls_.close_file(descriptor_)); }

  /// Reads exactly `buffer.size()` bytes.
  HostResult<> read_exactly(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const HostResult<std::size_t> count =
        platform::read_exactly(descriptor_, std::as_writable_bytes(buffer), offset, calls_);
    if (!count) return count.error();
    if (*count < buffer.size()) return HostError{"pread", EIO};  // it changed under us
    return platform::Done{};
  }

  /// Writes all of `bytes`; normally in one call, more only after a short write. A write
  /// that takes nothing is ENOSPC.
  HostResult<> write_all(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return platform::write_all(descriptor_, std::as_bytes(bytes), offset, calls_);
  }

  /// Grows the file from `old_size` to `new_size` over space allocated first, so that the
  /// comment's write cannot run out of room and a write cut short leaves zeros, never a
  /// comment running past the end: allocated without changing the size, then the size set.
  /// Where the file system cannot allocate so, posix_fallocate does both at once.
  HostResult<> grow(std::uint64_t old_size, std::uint64_t new_size) {
    const HostResult<> kept =
        calls_.reserve_keeping_size(descriptor_, old_size, new_size - old_size);
    if (kept) return calls_.truncate(descriptor_, new_size);
    if (kept.error().error != EOPNOTSUPP && kept.error().error != ENOSYS) return kept;
    return calls_.reserve(descriptor_, old_size, new_size - old_size);
  }
  HostResult<> lock(int operation) { return calls_.lock_descriptor(descriptor_, operation); }
  HostResult<> truncate(std::uint64_t length) { return calls_.truncate(descriptor_, length); }
  HostResult<> set_times(const struct stat& status) {
    const timespec times[2] = {status.st_atim, status.st_mtim};
    return calls_.set_times(descriptor_, times);
  }
  HostResult<struct stat> status() { return calls_.descriptor_status(descriptor_); }

 private:
  HostCalls& calls_;
  int descriptor_;
};

/// A refusal: the line that names the archive, and its reason in plain words alone.
ReplaceOutcome refused(std::string message, std::string reason) {
  return {ReplaceStatus::refused, std::move(message), std::move(reason)};
}

ReplaceOutcome open_refusal(const std::string& name, const HostError& error) {
  switch (error.error) {
    case ENOENT:
    case ENOTDIR:
      return refused(name + " was not found", "not found");
    case EISDIR:
      return refused(name + " is a directory, not a ZIP archive", "a directory, not a ZIP archive");
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return refused(name + " may not be written: " + describe_error(error),
                     "may not be written: " + describe_error(error));
    default:
      return refused("cannot open " + name + ": " + describe_error(error),
                     "cannot be opened: " + describe_error(error));
  }
}

// The archive was reached and found a regular file; opening it may still be refused.
ReplaceOutcome reopen_refusal(const std::string& name, const HostError& error) {
  switch (error.error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return open_refusal(name, error);
    default:
      return refused("cannot open " + name + ": " + platform::host_error_message(error),
                     "cannot be opened: " + platform::host_error_message(error));
  }
}

ReplaceOutcome archive_refusal(const std::string& name, const ArchiveFault& fault) {
  switch (fault.problem) {
    case ArchiveProblem::not_an_archive:
      return refused(name + " is not a ZIP archive", "not a ZIP archive");
    case ArchiveProblem::damaged:
      return refused(name + " is a damaged ZIP archive", "a damaged ZIP archive");
    case ArchiveProblem::spanned:
      return refused(name + " is part of an archive spanning several disks",
                     "part of an archive spanning several disks");
    case ArchiveProblem::unreadable:
      break;
  }
  return refused("cannot read " + name + ": " + describe_error(fault.read_error),
                 "cannot be read: " + describe_error(fault.read_error));
}

ReplaceOutcome read_refusal(const std::string& name, const HostError& error) {
  return refused("cannot read " + name + ": " + describe_error(error),
                 "cannot be read: " + describe_error(error));
}

/// Why a file of this kind is not an archive to change: nothing for a regular file.
std::optional<ReplaceOutcome> kind_refusal(const struct stat& status, const std::string& name) {
  if (S_ISDIR(status.st_mode))
    return refused(name + " is a directory, not a ZIP archive", "a directory, not a ZIP archive");
  if (!S_ISREG(status.st_mode)) {
    return refused(name + " is not a regular file, so not a ZIP archive",
                   "not a regular file, so not a ZIP archive");
  }
  return std::nullopt;
}

/// Takes the archive's exclusive lock, waiting up to `wait_ms` for another holder to let
/// go; EWOULDBLOCK when it did not.
HostResult<> wait_for_lock(HostCalls& calls, OpenArchive& archive, int wait_ms,
                           const InterruptCheck* interrupt) {
  constexpr int step_ms = 10;
  for (int waited_ms = 0;; waited_ms += step_ms) {
    const HostResult<> locked = archive.lock(LOCK_EX | LOCK_NB);
    if (locked || locked.error().error != EWOULDBLOCK || waited_ms >= wait_ms) return locked;
    if (interrupt != nullptr && interrupt->interrupted()) return locked;
    // A poll of no descriptors is a pause.
    const HostResult<int> paused = calls.wait_until_ready({}, step_ms);
    if (!paused && paused.error().error != EINTR) return paused.error();
  }
}

/// Why a comment can never be written, whatever the archive: nothing when it can.
std::optional<ReplaceOutcome> comment_refusal(std::span<const std::uint8_t> comment,
                                              const std::string& name) {
  if (comment.size() > maximum_comment_length_bytes) {
    return refused("the comment is longer than 65535 bytes; " + name + " was left unchanged",
                   "the comment is longer than 65535 bytes");
  }
  if (holds_end_record_signature(comment)) {
    return refused("the comment holds the bytes PK\\5\\6, which would hide the entries of " + name +
                       " from other programs",
                   "the comment holds the bytes PK\\5\\6, which would hide the entries");
  }
  return std::nullopt;
}

/// How much a failed replacement has to put back.
enum class RestoreScope {
  size_only,       // nothing was written yet, but the file may have grown
  bytes_and_size,  // the length field and comment may have been overwritten
};

/// Puts back the size, bytes and times the archive had; true when it is as it was. After a
/// reservation the cut to the old size also gives back the space allocated past its end.
bool restore(OpenArchive& archive, const struct stat& original, RestoreScope scope,
             bool space_reserved, std::uint64_t saved_offset,
             std::span<const std::uint8_t> saved_bytes) {
  const HostResult<struct stat> now = archive.status();
  if (!now) return false;
  // Even a reservation that fails may have stamped the file with a new time.
  if ((space_reserved || now->st_size > original.st_size) &&
      !archive.truncate(static_cast<std::uint64_t>(original.st_size))) {
    return false;
  }
  // The saved bytes reach to the old end, so writing them also undoes a shortening.
  if (scope == RestoreScope::bytes_and_size && !archive.write_all(saved_offset, saved_bytes)) {
    return false;
  }
  return archive.set_times(original).ok();
}

/// The writes themselves, in the order that keeps the archive readable throughout. `saved`
/// holds the end record and old comment as read; `written` the new length and comment.
ReplaceOutcome write_comment(OpenArchive& archive, const struct stat& original,
                             const EndRecord& record, const std::vector<std::uint8_t>& saved,
                             const std::vector<std::uint8_t>& written,
                             const ReplaceRequest& request) {
  const std::string& name = request.display_name;
  const auto old_size = static_cast<std::uint64_t>(original.st_size);
  const std::uint64_t length_offset = record.position + comment_length_offset_bytes;
  const std::uint64_t new_size = record.comment_position() + written.size() - 2;
  auto undo = [&](RestoreScope scope, const std::string& what,
                  const HostError& error) -> ReplaceOutcome {
    const std::string reason = what + " " + name + ": " + describe_error(error);
    // "no room for the new comment of" names the archive; the plain words need no name.
    const std::string plain =
        (what.ends_with(" of") ? what.substr(0, what.size() - 3) : what + " it") + ": " +
        describe_error(error);
    if (restore(archive, original, scope, new_size > old_size, length_offset,
                std::span<const std::uint8_t>(saved).subspan(comment_length_offset_bytes))) {
      return refused(reason + "; it was left unchanged", plain);
    }
    return {ReplaceStatus::failed, reason + "; its comment may be partly written",
            plain + "; its comment may be partly written"};
  };

  if (new_size > old_size) {
    if (const HostResult<> grown = archive.grow(old_size, new_size); !grown) {
      return undo(RestoreScope::size_only, "no room for the new comment of", grown.error());
    }
  }

  if (const HostResult<> wrote = archive.write_all(length_offset, written); !wrote) {
    return undo(RestoreScope::bytes_and_size, "cannot write the comment of", wrote.error());
  }
  if (new_size < old_size) {
    if (const HostResult<> shortened = archive.truncate(new_size); !shortened) {
      return undo(RestoreScope::bytes_and_size, "cannot shorten", shortened.error());
    }
  }

  if (request.time_policy == TimePolicy::keep_file_time) {
    if (const HostResult<> kept = archive.set_times(original); !kept) {
      return {ReplaceStatus::failed,
              "the comment of " + name +
                  " was replaced, but its date could not be kept: " + describe_error(kept.error()),
              "its comment was replaced, but its date could not be kept: " +
                  describe_error(kept.error())};
    }
  }
  return {ReplaceStatus::replaced, {}, {}, record.trailing_bytes};
}

/// Why the archive cannot be reached by its name: nothing when it can.
std::optional<ReplaceOutcome> reach_refusal(HostCalls& calls, const ReplaceRequest& request,
                                            const struct stat& locked) {
  const HostResult<struct stat> named = calls.status(request.host_path.c_str());
  if (!named) return open_refusal(request.display_name, named.error());
  if (named->st_dev != locked.st_dev || named->st_ino != locked.st_ino) {
    return refused(request.display_name +
                       " was replaced by another file while it was opened; it was left unchanged",
                   "replaced by another file while it was opened");
  }
  return std::nullopt;
}

}  // namespace

ReplaceOutcome replace_comment(HostCalls& calls, const ReplaceRequest& request) {
  const std::string& name = request.display_name;
  if (auto refusal = comment_refusal(request.comment, name)) return *refusal;

  // The name is looked up once, into a descriptor that opens nothing (O_PATH); only a
  // regular file is then opened, through that descriptor, so a device or a FIFO put in its
  // place at any moment is never opened, since opening one can have effects of its own.
  const HostResult<int> path_descriptor =
      calls.open_file(request.host_path.c_str(), O_PATH | O_CLOEXEC);
  if (!path_descriptor) return open_refusal(name, path_descriptor.error());
  OpenArchive reached(calls, *path_descriptor);
  const HostResult<struct stat> named = reached.status();
  if (!named) return read_refusal(name, named.error());
  if (auto refusal = kind_refusal(*named, name)) return *refusal;

  // O_NOATIME keeps our reads from touching the access time, so that a refusal leaves the
  // times alone too; only the owner may ask for it, so others open without it.
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  HostResult<int> descriptor = calls.reopen(*path_descriptor, flags | O_NOATIME);
  if (!descriptor && descriptor.error().error == EPERM)
    descriptor = calls.reopen(*path_descriptor, flags);
  if (!descriptor) return reopen_refusal(name, descriptor.error());
  OpenArchive archive(calls, *descriptor);

  if (const HostResult<> locked =
          wait_for_lock(calls, archive, request.lock_wait_ms, request.interrupt);
      !locked) {
    if (locked.error().error == EWOULDBLOCK) {
      return refused(name + " is being changed by another program; it was left unchanged",
                     "being changed by another program");
    }
    return refused("cannot lock " + name + ": " + describe_error(locked.error()),
                   "cannot be locked: " + describe_error(locked.error()));
  }
  // What the file is now that no other archiver can change it.
  const HostResult<struct stat> locked_status = archive.status();
  if (!locked_status) return read_refusal(name, locked_status.error());
  const struct stat& original = *locked_status;
  // A file put in the archive's place meanwhile (as a writer that makes a new copy does)
  // would never see a change made to the one held here.
  if (auto refusal = reach_refusal(calls, request, original)) return *refusal;
  // No write permission at all is DOS's read-only attribute, which holds for every user:
  // root, whom the host lets write anything, must not change it either.
  if ((original.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return refused(name + " may not be written: it is read-only", "read-only");
  }
  const auto old_size = static_cast<std::uint64_t>(original.st_size);
  const auto located =
      locate_end_record(old_size, [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return archive.read_exactly(offset, buffer);
      });
  if (!located) return archive_refusal(name, located.error());
  const EndRecord& record = *located;

  // The end record and the old comment: the part from the length field on is put back if a
  // write fails.
  const std::vector<std::uint8_t>& saved = record.record_and_after;
  std::vector<std::uint8_t> written;
  written.reserve(2 + request.comment.size());
  written.push_back(static_cast<std::uint8_t>(request.comment.size() & 0xFF));
  written.push_back(static_cast<std::uint8_t>(request.comment.size() >> 8));
  written.insert(written.end(), request.comment.begin(), request.comment.end());
  // The new length can complete a signature with the record's last fields or the comment's
  // first bytes; readers searching back from the end would stop at that false record.
  std::vector<std::uint8_t> new_tail(saved.begin() + 1,
                                     saved.begin() + comment_length_offset_bytes);
  new_tail.insert(new_tail.end(), written.begin(), written.end());
  if (holds_end_record_signature(new_tail)) {
    return refused("with this comment the end of " + name +
                       " would hold the bytes PK\\5\\6 twice; it was left unchanged",
                   "with this comment its end would hold the bytes PK\\5\\6 twice");
  }

  // The last moment to stop with the archive as it was.
  if (request.interrupt != nullptr && request.interrupt->interrupted()) {
    return refused("interrupted; " + name + " was left unchanged", "interrupted");
  }
  return write_comment(archive, original, record, saved, written, request);
}

}  // namespace quillmark::archiver
