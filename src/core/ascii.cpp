// ASCII case folding.
#include "core/ascii.h"

#include <algorithm>

namespace quillmark {

// Folds each byte through ascii_upper, so the equality test and the ordering agree on which texts
// are the same.
std::string ascii_upper_case(std::string_view text) {
  std::string result(text);
  for (char& character : result) character = ascii_upper(character);
  return result;
}

bool ascii_equal_ignoring_case(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right,
                            [](char a, char b) { return ascii_upper(a) == ascii_upper(b); });
}

int ascii_compare_ignoring_case(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t index = 0; index < common; ++index) {
    // Plain char may be signed; compared as unsigned, byte 80h sorts after 7Fh.
    const auto left_byte = static_cast<unsigned char>(ascii_upper(left[index]));
    const auto right_byte = static_cast<unsigned char>(ascii_upper(right[index]));
    if (left_byte != right_byte) return left_byte < right_byte ? -1 : 1;
  }
  // The common part matched, so the shorter text comes first: "AB" before "abc".
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

}  // namespace quillmark
