// Reading and writing whole buffers through the host calls: the one place that retries
// after EINTR and after short transfers, so no caller has a loop of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/host_calls.h"

namespace quillmark::platform {

/// Where a transfer happens: at the descriptor's own position, or at a file offset
/// (pread/pwrite), which leaves the position alone.
using FileOffset = std::optional<std::uint64_t>;

/// Writes all of `bytes`, after short writes and EINTR as often as it takes. A write that
/// takes no bytes at all is an ENOSPC error of its call, so a full device ends the loop.
HostResult<> write_all(int descriptor, std::span<const std::byte> bytes,
                       FileOffset offset = std::nullopt, HostCalls& calls = host_calls());

/// Reads until `buffer` is full or the file ends, retrying after EINTR; the count read,
/// which is short only at the end of the file.
HostResult<std::size_t> read_exactly(int descriptor, std::span<std::byte> buffer,
                                     FileOffset offset = std::nullopt,
                                     HostCalls& calls = host_calls());

/// One read of up to `buffer.size()` bytes, retried after EINTR; 0 at the end of the file.
HostResult<std::size_t> read_some(int descriptor, std::span<std::byte> buffer,
                                  HostCalls& calls = host_calls());

}  // namespace quillmark::platform
