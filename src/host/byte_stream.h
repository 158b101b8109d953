// Byte sinks and sources: where DOS standard output goes and where standard input comes from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_calls.h"

namespace quillmark::platform {

/// Takes bytes in order, such as DOS standard output. A sink has no way to answer its
/// writer, so one whose writes can fail keeps the first failure for whoever owns it to
/// look at; later writes are still tried, as a device that failed once may take the next.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;

  /// The first write that failed, if any did.
  const std::optional<HostError>& failure() const { return failure_; }

 protected:
  void note_failure(const HostError& error) {
    if (!failure_) failure_ = error;
  }

 private:
  std::optional<HostError> failure_;
};

/// Gives bytes one at a time, such as redirected standard input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The next byte, or nothing at the end of the data.
  virtual std::optional<unsigned char> read_byte() = 0;
};

/// A host file descriptor as a sink; short writes are retried.
class FileDescriptorSink final : public ByteSink {
 public:
  explicit FileDescriptorSink(int fd, HostCalls& calls = host_calls()) : fd_(fd), calls_(calls) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
  HostCalls& calls_;
};

/// Holds bytes for `target` and passes them on in blocks: when a block is full and at
/// flush(). Whoever writes through it flushes before anything else reaches the same file
/// and before a wait, so the order of the bytes and what a reader has seen stay as if
/// every write went straight through; the failure of a write is kept as the target's.
class BufferedSink final : public ByteSink {
 public:
  static constexpr std::size_t block_bytes = 16384;
  explicit BufferedSink(ByteSink& target) : target_(target) {}
  ~BufferedSink() override { flush(); }
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  void write(std::string_view bytes) override;
  void flush();

 private:
  ByteSink& target_;
  std::string held_;
};

/// A host file descriptor as a source, read in blocks.
class FileDescriptorSource final : public ByteSource {
 public:
  explicit FileDescriptorSource(int fd, HostCalls& calls = host_calls()) : fd_(fd), calls_(calls) {}
  std::optional<unsigned char> read_byte() override;

 private:
  int fd_;
  HostCalls& calls_;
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
