// Reading the new comment from standard input: everything up to the end of the input or a
// Ctrl-Z, bytes exactly as they come.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_calls.h"

namespace quillmark::archiver {

/// Reads from `descriptor` up to its end or the first Ctrl-Z (0x1A), which is not part of
/// the comment. Reading stops once the comment is longer than any archive can hold, so that
/// an endless input cannot exhaust memory; the caller refuses such a comment.
platform::HostResult<std::vector<std::uint8_t>> read_comment(
    int descriptor, platform::HostCalls& calls = platform::host_calls());

/// read_comment of a regular file from its start, whatever its descriptor's position,
/// which stays as it is: the same bytes as a new descriptor of the file would give.
platform::HostResult<std::vector<std::uint8_t>> read_comment_from_start(
    int descriptor, platform::HostCalls& calls = platform::host_calls());

}  // namespace quillmark::archiver
