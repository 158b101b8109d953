// The read shares the replacement's way to the file and its lock, shared here: any number of
// reads go side by side, and none sees a replacement half made.
#include "archiver/archive_tail.h"

#include "archiver/archive_file.h"
#include "archiver/comment_replacer.h"

namespace quillmark::archiver {

Result<ArchiveTail, TailRefusal> read_archive_tail(platform::HostCalls& calls,
                                                   const std::string& host_path) {
  Result<LockedArchive, ArchiveRefusal> opened = open_locked_archive(
      calls, {host_path, host_path, ArchiveAccess::read, default_lock_wait_ms, nullptr});
  if (!opened) return TailRefusal{std::move(opened.error().reason)};
  const struct stat& status = opened->status;
  const auto located = opened->file.locate_end(static_cast<std::uint64_t>(status.st_size));
  if (!located) return TailRefusal{archive_refusal(host_path, located.error()).reason};
  ArchiveTail tail;
  tail.status = status;
  tail.comment_length = located->comment_length;
  tail.comment_and_after.assign(located->record_and_after.begin() + end_record_size_bytes,
                                located->record_and_after.end());
  return tail;
}

}  // namespace quillmark::archiver
