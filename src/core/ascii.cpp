// ASCII case folding.
#include "core/ascii.h"

#include <algorithm>

namespace quillmark {

std::string ascii_upper_case(std::string_view text) {
  std::string result(text);
  for (char& character : result) character = ascii_upper(character);
  return result;
}

bool ascii_equal_ignoring_case(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right,
                            [](char a, char b) { return ascii_upper(a) == ascii_upper(b); });
}

}  // namespace quillmark
