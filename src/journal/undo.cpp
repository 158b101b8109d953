// Each archive is put back by one replacement that expects the file the run changed, holding
// what the run wrote, so an archive changed since is never touched. Only when that is refused
// is the archive read, under a shared lock and never written, to tell why: it was never
// changed (the run was killed first, or refused it), it is gone, it is another file, it has
// changed since, or the run was killed inside its replacement, which is then put back too.
#include "journal/undo.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <vector>

#include "archiver/archive_tail.h"
#include "archiver/comment_replacer.h"
#include "host/file_times.h"

namespace quillmark::journal {
namespace {

using Bytes = std::span<const std::uint8_t>;

/// The blob `index` names; none when there is none.
std::optional<Bytes> blob_at(const RecordedRun& run, BlobIndex index) {
  if (index == no_blob || index >= run.blobs.size()) return std::nullopt;
  return Bytes(run.blobs[index]);
}

/// An end an archive may hold: its stated comment, and what follows it to the end.
struct End {
  Bytes comment;
  std::vector<std::uint8_t> after;
};

/// The old end `tail`, its comment stated as `comment_length` bytes.
End old_end(Bytes tail, std::uint16_t comment_length) {
  return {tail.first(comment_length), {tail.begin() + comment_length, tail.end()}};
}

bool holds(const archiver::ArchiveTail& tail, const End& end) {
  return tail.comment_length == end.comment.size() &&
         tail.comment_and_after.size() == end.comment.size() + end.after.size() &&
         std::equal(end.comment.begin(), end.comment.end(), tail.comment_and_after.begin()) &&
         std::equal(end.after.begin(), end.after.end(),
                    tail.comment_and_after.begin() + long(end.comment.size()));
}

/// The ends a replacement of `old_tail` (stating `comment_length`) by `written` leaves when
/// it is killed between its writes: the file grown with zeros before the comment's write, or
/// the comment written before what lay beyond it is cut off. A kill before either leaves the
/// old end; after both, the one written.
std::vector<End> interrupted_ends(Bytes old_tail, std::uint16_t comment_length, Bytes written) {
  std::vector<End> ends;
  if (written.size() > old_tail.size()) {
    End grown = old_end(old_tail, comment_length);
    grown.after.resize(grown.after.size() + written.size() - old_tail.size(), 0);
    ends.push_back(std::move(grown));
  }
  if (written.size() < old_tail.size()) {
    ends.push_back({written, {old_tail.begin() + long(written.size()), old_tail.end()}});
  }
  return ends;
}

/// One archive of the run and what it is to get back.
struct ArchiveToRestore {
  std::string host_path;
  const RecordedArchive& recorded;
  std::optional<Bytes> old_tail;  // none when it cannot be put back
  std::optional<Bytes> written;   // the comment the run wrote; none when it wrote none
};

archiver::ReplaceOutcome put_back(platform::HostCalls& calls, const ArchiveToRestore& archive,
                                  const End& expected_end,
                                  const platform::InterruptCheck* interrupt) {
  const std::uint16_t length = archive.recorded.comment_length;
  const archiver::ArchiveExpectation expectation{static_cast<dev_t>(archive.recorded.device),
                                                 static_cast<ino_t>(archive.recorded.inode),
                                                 expected_end.comment, expected_end.after};
  archiver::ReplaceRequest request = archiver::replacement_of(
      archive.host_path, archive.host_path, archive.old_tail->first(length),
      archiver::TimePolicy::set_given_times);
  request.after_comment = archive.old_tail->subspan(length);
  request.given_times[0] = archive.recorded.access_time;
  request.given_times[1] = archive.recorded.modification_time;
  request.expectation = &expectation;
  request.interrupt = interrupt;
  return archiver::replace_comment(calls, request);
}

/// What became of one archive.
enum class Verdict { restored, unchanged, problem, interrupted };

struct ArchiveResult {
  Verdict verdict;
  std::string reason;  // for a problem
};

ArchiveResult result_of(const archiver::ReplaceOutcome& outcome) {
  if (outcome.status == archiver::ReplaceStatus::replaced) return {Verdict::restored, {}};
  return {Verdict::problem, outcome.reason};
}

/// Reads the archive left by the first attempt (refused for `refusal`, if it was tried) to
/// tell why, and puts back the end of a replacement the run was killed inside.
ArchiveResult after_refusal(platform::HostCalls& calls, const ArchiveToRestore& archive,
                            const std::optional<std::string>& refusal,
                            const platform::InterruptCheck* interrupt) {
  const auto tail = archiver::read_archive_tail(calls, archive.host_path);
  if (!tail) {
    const auto named = calls.status(archive.host_path.c_str());
    if (!named && (named.error().error == ENOENT || named.error().error == ENOTDIR))
      return {Verdict::problem, "no longer there"};
    return {Verdict::problem, tail.error().reason};
  }
  if (tail->status.st_dev != static_cast<dev_t>(archive.recorded.device) ||
      tail->status.st_ino != static_cast<ino_t>(archive.recorded.inode)) {
    return {Verdict::problem, "another file is there now"};
  }
  const std::uint16_t length = archive.recorded.comment_length;
  if (archive.old_tail && tail->comment_length == length &&
      std::ranges::equal(tail->comment_and_after, *archive.old_tail)) {
    // A run killed right after reserving room for a longer comment leaves the old bytes
    // with the reservation's date: the recorded dates are put back, the bytes as they are.
    if (platform::same_time(tail->status.st_mtim, archive.recorded.modification_time) ||
        archive.old_tail->size() < length) {
      return {Verdict::unchanged, {}};
    }
    return result_of(put_back(calls, archive, old_end(*archive.old_tail, length), interrupt));
  }
  if (archive.written && refusal && holds(*tail, {*archive.written, {}})) {
    // Still what the run wrote: refused for another reason (a lock held, read-only).
    return {Verdict::problem, *refusal};
  }
  if (archive.old_tail && archive.written && archive.old_tail->size() >= length) {
    for (const End& end : interrupted_ends(*archive.old_tail, length, *archive.written)) {
      if (holds(*tail, end)) return result_of(put_back(calls, archive, end, interrupt));
    }
  }
  return {Verdict::problem, "changed since the run"};
}

ArchiveResult undo_archive(platform::HostCalls& calls, const ArchiveToRestore& archive,
                           const platform::InterruptCheck* interrupt) {
  if (!archive.old_tail || !archive.written) {
    return after_refusal(calls, archive, std::nullopt, interrupt);
  }
  // An old end cut short of its stated comment is not one a replacement can write.
  if (archive.old_tail->size() < archive.recorded.comment_length) {
    return after_refusal(calls, archive, "its old comment was cut short, so it cannot be put back",
                         interrupt);
  }
  const archiver::ReplaceOutcome outcome =
      put_back(calls, archive, End{*archive.written, {}}, interrupt);
  if (outcome.status != archiver::ReplaceStatus::refused) return result_of(outcome);
  if (interrupt != nullptr && interrupt->interrupted()) return {Verdict::interrupted, {}};
  return after_refusal(calls, archive, outcome.reason, interrupt);
}

}  // namespace

UndoOutcome undo_run(platform::HostCalls& calls, const RecordedRun& run,
                     const platform::InterruptCheck* interrupt) {
  UndoOutcome outcome;
  for (const RecordedDirectory& directory : run.directories) {
    const std::optional<Bytes> written = blob_at(run, directory.new_comment);
    const std::string prefix =
        directory.host_path.ends_with('/') ? directory.host_path : directory.host_path + "/";
    for (const RecordedArchive& recorded : directory.archives) {
      if (interrupt != nullptr && interrupt->interrupted()) {
        outcome.interrupted = true;
        return outcome;
      }
      const ArchiveToRestore archive{prefix + recorded.name, recorded,
                                     blob_at(run, recorded.old_tail), written};
      const ArchiveResult result = undo_archive(calls, archive, interrupt);
      switch (result.verdict) {
        case Verdict::restored:
          ++outcome.restored;
          break;
        case Verdict::unchanged:
          ++outcome.unchanged;
          break;
        case Verdict::problem:
          outcome.problems.push_back({archive.host_path, result.reason});
          break;
        case Verdict::interrupted:
          outcome.interrupted = true;
          return outcome;
      }
    }
  }
  return outcome;
}

}  // namespace quillmark::journal
