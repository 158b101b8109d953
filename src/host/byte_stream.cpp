// Host file descriptors as byte sinks and sources.
#include "host/byte_stream.h"

#include "host/descriptor_io.h"

namespace quillmark::platform {

void FileDescriptorSink::write(std::string_view bytes) {
  const HostResult<> written =
      write_all(fd_, std::as_bytes(std::span(bytes.data(), bytes.size())), std::nullopt, calls_);
  if (!written) note_failure(written.error());
}

std::optional<unsigned char> FileDescriptorSource::read_byte() {
  if (position_ >= buffer_.size()) {
    if (ended_) return std::nullopt;
    buffer_.resize(512);
    // A failed read ends the input as its end does: DOS gives no error for either.
    const HostResult<std::size_t> got =
        read_some(fd_, std::as_writable_bytes(std::span(buffer_.data(), buffer_.size())), calls_);
    if (!got || *got == 0) {
      ended_ = true;
      buffer_.clear();
      return std::nullopt;
    }
    buffer_.resize(*got);
    position_ = 0;
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

void BufferedSink::write(std::string_view bytes) {
  held_ += bytes;
  if (held_.size() >= block_bytes) flush();
}

void BufferedSink::flush() {
  if (held_.empty()) return;
  target_.write(held_);
  held_.clear();
  if (const auto& failed = target_.failure()) note_failure(*failed);
}

}  // namespace quillmark::platform
