// Host file descriptors as byte sinks and sources.
#include "platform/byte_stream.h"

#include <unistd.h>

#include <cerrno>

namespace quillmark::platform {

// Moves bytes between host descriptors and the program: writing loops until all bytes are out or
// the descriptor fails, and reading hands out single bytes from a block of up to 512, refilled
// once it is used up.
void FileDescriptorSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::optional<unsigned char> FileDescriptorSource::read_byte() {
  if (position_ >= buffer_.size()) {
    if (ended_) return std::nullopt;
    buffer_.resize(512);
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // A read error ends the data just as its end does, and later calls return nothing without
      // reading again.
      ended_ = true;
      buffer_.clear();
      return std::nullopt;
    }
    buffer_.resize(static_cast<std::size_t>(got));
    position_ = 0;
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

}  // namespace quillmark::platform
