// Byte sinks and sources: where DOS standard output goes and where standard input comes from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::platform {

/// Takes bytes in order, such as DOS standard output.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

/// Gives bytes one at a time, such as redirected standard input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The next byte, or nothing at the end of the data.
  virtual std::optional<unsigned char> read_byte() = 0;
};

/// A host file descriptor as a sink; short writes are retried, failures are ignored
/// since there is nowhere left to report them.
class FileDescriptorSink final : public ByteSink {
 public:
  explicit FileDescriptorSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

/// A host file descriptor as a source, read in blocks.
class FileDescriptorSource final : public ByteSource {
 public:
  explicit FileDescriptorSource(int fd) : fd_(fd) {}
  std::optional<unsigned char> read_byte() override;

 private:
  int fd_;
  std::string buffer_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

/// In-memory sink for tests.
class MemorySink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { text_ += bytes; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// In-memory source for tests.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  std::optional<unsigned char> read_byte() override {
    if (position_ >= bytes_.size()) return std::nullopt;
    return static_cast<unsigned char>(bytes_[position_++]);
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace quillmark::platform
