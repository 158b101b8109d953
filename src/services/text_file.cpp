// Buffered character reading of an open file.
#include "services/text_file.h"

#include <span>
#include <string>
#include <utility>

#include "core/failure.h"
#include "host/utf8.h"
#include "services/dos_failures.h"

namespace quillmark::services {

// Serves bytes from a buffer that is refilled only when `next_position_` has caught up with
// `buffered_bytes_`; both start at 0, so the first request reads. `next_character` advances the
// position and `put_back` undoes one step. Clearing `more_data_` is final, so later calls return
// before touching the handle.
TextFile::TextFile(platform::DosFiles& files, int handle, std::string resolved_path,
                   StoreReservation block, std::optional<std::uint64_t> byte_limit)
    : files_(files),
      handle_(handle),
      resolved_path_(std::move(resolved_path)),
      block_(std::move(block)),
      byte_limit_(byte_limit) {}

TextFile::~TextFile() {
  files_.close(handle_);
}

std::optional<unsigned char> TextFile::next_character(std::source_location site) {
  if (!more_data_) return std::nullopt;
  if (next_position_ == buffered_bytes_) {
    platform::DosResult<std::size_t> result = files_.read(handle_, std::span(buffer_));
    if (!result) fatal_error(read_failure(result.error()), site);
    buffered_bytes_ = *result;
    next_position_ = 0;
    bytes_read_ += buffered_bytes_;
    // Checked before a byte of the new block is handed out; exactly the limit still passes.
    if (byte_limit_ && bytes_read_ > *byte_limit_) {
      more_data_ = false;
      fatal_error(
          Failure::path_file_access_error,
          {platform::printable_text(resolved_path_),
           "longer than " + std::to_string(*byte_limit_ >> 20) + " MiB, too long for a list"},
          site);
    }
    if (buffered_bytes_ == 0) {
      more_data_ = false;
      return std::nullopt;
    }
  }
  unsigned char character = buffer_[next_position_];
  if (character == end_of_file_mark) {
    // Left where it is: nothing at or after it is ever read.
    more_data_ = false;
    return std::nullopt;
  }
  ++next_position_;
  return character;
}

// A refill is followed by an advance, so the character just returned is still in the buffer; after
// the end this changes nothing.
void TextFile::put_back() {
  if (next_position_ > 0) --next_position_;
}

}  // namespace quillmark::services
