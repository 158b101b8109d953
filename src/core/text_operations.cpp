// The text operations.
#include "core/text_operations.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/failure.h"

namespace quillmark {
namespace {

// Builds each result as a new Text, which charges the store and can fail at the caller's site.
// Trimming and cutting work on views of the argument, so the bytes are copied only when the result
// is made. Joining assembles a plain string first and moves it into the Text.
constexpr char blank = ' ';

std::size_t checked_count(int count, std::source_location site) {
  if (count < 0) fatal_error(Failure::illegal_function_call, site);
  return static_cast<std::size_t>(count);
}

}  // namespace

Text upper_case(const Text& text, std::source_location site) {
  return Text(ascii_upper_case(text.view()), site);
}

Text trim_leading(const Text& text, std::source_location site) {
  std::string_view bytes = text.view();
  std::size_t first = bytes.find_first_not_of(blank);
  return Text(first == std::string_view::npos ? std::string_view() : bytes.substr(first), site);
}

Text trim_trailing(const Text& text, std::source_location site) {
  std::string_view bytes = text.view();
  std::size_t last = bytes.find_last_not_of(blank);
  // The last kept index plus one is the length: for "ab" and two blanks, last is 1 and two bytes
  // stay.
  return Text(last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1),
              site);
}

Text left_part(const Text& text, int count, std::source_location site) {
  return Text(text.view().substr(0, checked_count(count, site)), site);
}

Text right_part(const Text& text, int count, std::source_location site) {
  std::size_t wanted = checked_count(count, site);
  std::string_view bytes = text.view();
  // The test keeps the unsigned subtraction from wrapping when more characters are wanted than
  // exist.
  return Text(wanted >= bytes.size() ? bytes : bytes.substr(bytes.size() - wanted), site);
}

Flag same_text(const Text& left, const Text& right) {
  return to_flag(left.view() == right.view());
}

Text join_text(const Text& left, const Text& right, std::source_location site) {
  if (left.length() + right.length() > text_length_limit) {
    fatal_error(Failure::illegal_function_call, site);
  }
  std::string bytes;
  bytes.reserve(left.length() + right.length());
  bytes.append(left.view());
  bytes.append(right.view());
  return Text(std::move(bytes), site);
}

Text join_texts(std::initializer_list<TextPiece> pieces, std::source_location site) {
  if (pieces.size() == 0) return Text();
  if (pieces.size() == 1) return Text(pieces.begin()->text, site);
  std::vector<Text> steps;
  // Required, not just faster: joined points into steps, and a reallocation would leave it
  // dangling.
  steps.reserve(pieces.size() - 1);
  const Text* joined = &pieces.begin()->text;
  // Pieces of 10, 20 and 30 bytes make steps of 30 and 60, so 90 bytes are charged by the end.
  for (auto piece = pieces.begin() + 1; piece != pieces.end(); ++piece) {
    steps.push_back(join_text(*joined, piece->text, site));
    joined = &steps.back();
  }
  // Moving takes the charge along; the earlier steps are refunded when the vector is destroyed.
  return std::move(steps.back());
}

}  // namespace quillmark
