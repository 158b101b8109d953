// Reading an archive's end without changing it: what is kept before its comment is
// replaced, so that the change can be told beforehand and taken back later.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "host/host_calls.h"

namespace quillmark::archiver {

/// The end of an archive as it was read.
struct ArchiveTail {
  struct stat status {};             // the file as read: device, inode, size, times
  std::uint16_t comment_length = 0;  // as the end record states it
  /// Every byte from the comment on to the end of the file: the comment, then whatever
  /// follows it (zero padding, the rest of an interrupted replacement). Shorter than
  /// `comment_length` when the file ends inside the stated comment.
  std::vector<std::uint8_t> comment_and_after;
};

/// Why an archive's end could not be read, in plain words without its name ("not a ZIP
/// archive", "Permission denied").
struct TailRefusal {
  std::string reason;
};

/// Reads the end record and everything after it of the regular file `host_path` reaches
/// (symbolic links followed; nothing else is opened), under a shared lock, so that a
/// replacement under way elsewhere is never read half done. Changes nothing, the access
/// time included where the host allows.
Result<ArchiveTail, TailRefusal> read_archive_tail(platform::HostCalls& calls,
                                                   const std::string& host_path);

}  // namespace quillmark::archiver
