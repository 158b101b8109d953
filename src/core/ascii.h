// ASCII case folding as DOS does it: only the letters a to z and A to Z change, whatever
// the host's locale, so every byte above 127 stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace quillmark {

constexpr char ascii_upper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

constexpr char ascii_lower(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                              : character;
}

/// `text` with its ASCII letters upper-cased.
std::string ascii_upper_case(std::string_view text);

/// Whether the two texts are the same once their ASCII letters are upper-cased.
bool ascii_equal_ignoring_case(std::string_view left, std::string_view right);

/// The two texts' order once their ASCII letters are upper-cased, bytewise: below 0 when
/// `left` comes first, 0 when they are the same, above 0 when `right` does.
int ascii_compare_ignoring_case(std::string_view left, std::string_view right);

}  // namespace quillmark
