// One open text file: its DOS handle, its resolved path and the 512-byte read buffer that
// hands its data out a character at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "core/text_store.h"
#include "dos/dos_files.h"

namespace quillmark::services {

/// The size of a file's read buffer: one DOS read fills it.
inline constexpr std::size_t file_buffer_bytes = 512;

/// The character that ends a file's data wherever it stands.
inline constexpr unsigned char end_of_file_mark = 0x1A;

/// An open file read sequentially. Its data ends at the physical end of the file or at a
/// Ctrl-Z, and once ended it stays at its end. Closes its handle when it goes.
class TextFile {
 public:
  /// Takes over an open `handle`; `block` is the file's room in the text store. Reading
  /// past `byte_limit` bytes, when there is one, is "Path/File access error".
  TextFile(platform::DosFiles& files, int handle, std::string resolved_path, StoreReservation block,
           std::optional<std::uint64_t> byte_limit = std::nullopt);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const std::string& resolved_path() const { return resolved_path_; }

  /// The next character, or nothing at the end of the data. A refused read ends the program
  /// with the fault's failure.
  std::optional<unsigned char> next_character(
      std::source_location site = std::source_location::current());
  /// Gives back the character the last `next_character` handed out, so that it comes again.
  void put_back();

 private:
  platform::DosFiles& files_;
  int handle_;
  std::string resolved_path_;
  StoreReservation block_;
  std::array<std::uint8_t, file_buffer_bytes> buffer_{};
  std::size_t buffered_bytes_ = 0;
  std::size_t next_position_ = 0;
  bool more_data_ = true;
  std::optional<std::uint64_t> byte_limit_;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace quillmark::services
