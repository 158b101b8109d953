// Whole-buffer transfers on host descriptors.
#include "host/descriptor_io.h"

#include <cerrno>

namespace quillmark::platform {
namespace {

// Turns single host reads and writes into whole-buffer transfers. write_all and read_exactly count
// the bytes done so far and hand the rest of the span to write_once or read_once, which take the
// positioned call when an offset is given and the plain one otherwise. read_some makes one plain
// read and goes round again only after EINTR.
HostResult<std::size_t> write_once(HostCalls& calls, int descriptor,
                                   std::span<const std::byte> bytes, FileOffset offset) {
  return offset ? calls.write_file_at(descriptor, bytes.data(), bytes.size(), *offset)
                : calls.write_file(descriptor, bytes.data(), bytes.size());
}

HostResult<std::size_t> read_once(HostCalls& calls, int descriptor, std::span<std::byte> buffer,
                                  FileOffset offset) {
  return offset ? calls.read_file_at(descriptor, buffer.data(), buffer.size(), *offset)
                : calls.read_file(descriptor, buffer.data(), buffer.size());
}

}  // namespace

HostResult<> write_all(int descriptor, std::span<const std::byte> bytes, FileOffset offset,
                       HostCalls& calls) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The positioned calls do not move the descriptor, so the place is worked out anew: offset 100
    // with 30 bytes done gives 130.
    const FileOffset at = offset ? FileOffset(*offset + done) : std::nullopt;
    const HostResult<std::size_t> written = write_once(calls, descriptor, bytes.subspan(done), at);
    if (!written) {
      if (written.error().error == EINTR) continue;
      // The error takes the place of the count, so the caller does not learn how many bytes went
      // out before it.
      return written.error();
    }
    if (*written == 0) return HostError{offset ? "pwrite" : "write", ENOSPC};
    done += *written;
  }
  return Done{};
}

HostResult<std::size_t> read_exactly(int descriptor, std::span<std::byte> buffer, FileOffset offset,
                                     HostCalls& calls) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const FileOffset at = offset ? FileOffset(*offset + done) : std::nullopt;
    const HostResult<std::size_t> count = read_once(calls, descriptor, buffer.subspan(done), at);
    if (!count) {
      if (count.error().error == EINTR) continue;
      return count.error();
    }
    // The end of the file is not an error here; the caller must compare the count with the
    // buffer's size.
    if (*count == 0) break;
    done += *count;
  }
  return done;
}

HostResult<std::size_t> read_some(int descriptor, std::span<std::byte> buffer, HostCalls& calls) {
  for (;;) {
    const HostResult<std::size_t> count = read_once(calls, descriptor, buffer, std::nullopt);
    if (count || count.error().error != EINTR) return count;
  }
}

}  // namespace quillmark::platform
