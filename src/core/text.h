// The program's text value: a byte string of code page 437 characters, at most 32,767 long,
// whose bytes are charged to the text store while it exists.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

#include "core/text_store.h"

namespace quillmark {

/// The longest text there can be.
inline constexpr std::size_t text_length_limit = 32'767;

/// A text. Any byte value may occur. Making one (also by copying) charges its length to the
/// current text store and can fail: "Illegal function call" past the length limit, "Out of
/// string space" when the store is full. Its destruction refunds the store it charged.
class Text {
 public:
  /// The empty text, which costs nothing.
  Text() = default;
  explicit Text(std::string_view bytes,
                std::source_location site = std::source_location::current());
  explicit Text(const char* bytes, std::source_location site = std::source_location::current())
      : Text(std::string_view(bytes), site) {}
  explicit Text(std::string&& bytes, std::source_location site = std::source_location::current());
  Text(const Text& other, std::source_location site = std::source_location::current());
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  std::string_view view() const { return bytes_; }
  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  unsigned char operator[](std::size_t index) const {
    return static_cast<unsigned char>(bytes_[index]);
  }

  friend bool operator==(const Text& left, const Text& right) {
    return left.bytes_ == right.bytes_;
  }
  friend bool operator==(const Text& left, std::string_view right) { return left.bytes_ == right; }

 private:
  void charge(std::source_location site);
  void release();

  std::string bytes_;
  TextStore* store_ = nullptr;  // the store charged for `bytes_`; none for the empty text
};

}  // namespace quillmark
