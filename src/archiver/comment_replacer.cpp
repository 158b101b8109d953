// The order of the writes is what keeps the archive safe: space for a longer comment is
// reserved without changing the file's size and only then is the file grown to its new size
// (with zeros, which no allocation can fail), the length and the comment go out in one
// write, and only then is what lay beyond cut off. At no point are the entries or the
// central directory touched, and every state a kill can leave between (or inside) these
// steps is one the end-record search accepts, so the next run repairs it. The whole change
// happens under an exclusive lock, so two archivers never interleave their writes.
#include "archiver/comment_replacer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "archiver/archive_file.h"
#include "archiver/end_record.h"

namespace quillmark::archiver {
namespace {

using platform::HostCalls;
using platform::HostError;
using platform::HostResult;

/// A refusal: the line that names the archive, and its reason in plain words alone.
ReplaceOutcome refused(std::string message, std::string reason) {
  return {ReplaceStatus::refused, std::move(message), std::move(reason)};
}

ReplaceOutcome refused(ArchiveRefusal refusal) {
  return refused(std::move(refusal.message), std::move(refusal.reason));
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

/// True when the record states the comment expected and is followed by it and by exactly
/// the bytes expected after it.
bool holds_expected_end(const EndRecord& record, const ArchiveExpectation& expected) {
  const std::span<const std::uint8_t> end =
      std::span<const std::uint8_t>(record.record_and_after).subspan(end_record_size_bytes);
  return record.comment_length == expected.comment.size() &&
         end.size() == expected.comment.size() + expected.after_comment.size() &&
         std::equal(expected.comment.begin(), expected.comment.end(), end.begin()) &&
         std::equal(expected.after_comment.begin(), expected.after_comment.end(),
                    end.begin() + long(expected.comment.size()));
}

/// A file's access and modification times, as futimens takes them.
struct FileTimes {
  timespec times[2];
};
FileTimes file_times(const struct stat& status) {
  return {{status.st_atim, status.st_mtim}};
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
  return archive.set_times(file_times(original).times).ok();
}

/// The writes themselves, in the order that keeps the archive readable throughout. `saved`
/// holds the end record and old comment as read; `written` the new length, the comment and
/// what follows it.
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

  std::optional<FileTimes> times;
  if (request.time_policy == TimePolicy::keep_file_time) times = file_times(original);
  if (request.time_policy == TimePolicy::set_given_times)
    times = FileTimes{{request.given_times[0], request.given_times[1]}};
  if (times) {
    if (const HostResult<> kept = archive.set_times(times->times); !kept) {
      return {ReplaceStatus::failed,
              "the comment of " + name +
                  " was replaced, but its date could not be kept: " + describe_error(kept.error()),
              "its comment was replaced, but its date could not be kept: " +
                  describe_error(kept.error())};
    }
  }
  return {ReplaceStatus::replaced, {}, {}, record.trailing_bytes};
}

}  // namespace

ReplaceOutcome replace_comment(HostCalls& calls, const ReplaceRequest& request) {
  const std::string& name = request.display_name;
  if (auto refusal = comment_refusal(request.comment, name)) return *refusal;

  Result<LockedArchive, ArchiveRefusal> opened = open_locked_archive(
      calls,
      {request.host_path, name, ArchiveAccess::change, request.lock_wait_ms, request.interrupt});
  if (!opened) return refused(std::move(opened).error());
  OpenArchive& archive = opened->file;
  const struct stat& original = opened->status;
  const ArchiveExpectation* expected = request.expectation;
  if (expected != nullptr &&
      (original.st_dev != expected->device || original.st_ino != expected->inode)) {
    return refused(name + " is another file now; it was left unchanged",
                   "another file is there now");
  }
  // No write permission at all is DOS's read-only attribute, which holds for every user:
  // root, whom the host lets write anything, must not change it either.
  if ((original.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return refused(name + " may not be written: it is read-only", "read-only");
  }
  const auto old_size = static_cast<std::uint64_t>(original.st_size);
  const auto located = archive.locate_end(old_size);
  if (!located) return refused(archive_refusal(name, located.error()));
  const EndRecord& record = *located;
  // The comment the archive must hold and what follows it: the record, then exactly they.
  if (expected != nullptr && !holds_expected_end(record, *expected)) {
    return refused(name + " has changed since the run; it was left unchanged",
                   "changed since the run");
  }

  // The end record and the old comment: the part from the length field on is put back if a
  // write fails.
  const std::vector<std::uint8_t>& saved = record.record_and_after;
  std::vector<std::uint8_t> written;
  written.reserve(2 + request.comment.size() + request.after_comment.size());
  written.push_back(static_cast<std::uint8_t>(request.comment.size() & 0xFF));
  written.push_back(static_cast<std::uint8_t>(request.comment.size() >> 8));
  written.insert(written.end(), request.comment.begin(), request.comment.end());
  written.insert(written.end(), request.after_comment.begin(), request.after_comment.end());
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
  if (request.check_only) return {ReplaceStatus::checked, {}, {}, record.trailing_bytes};
  return write_comment(archive, original, record, saved, written, request);
}

}  // namespace quillmark::archiver
