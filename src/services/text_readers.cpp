// The field and line readers over a file's characters.
#include "services/text_readers.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/failure.h"

namespace quillmark::services {
namespace {

constexpr unsigned char blank = ' ';
constexpr unsigned char quote = '"';
constexpr unsigned char comma = ',';
constexpr unsigned char carriage_return = '\r';
constexpr unsigned char line_feed = '\n';
constexpr unsigned char nul = 0;

/// A text being read, failing as soon as it would pass the length limit.
class Collector {
 public:
  explicit Collector(std::source_location site) : site_(site) {}
  void add(unsigned char character) {
    if (bytes_.size() == text_length_limit) {
      fatal_error(Failure::illegal_function_call, site_);
    }
    bytes_ += static_cast<char>(character);
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::source_location site_;
  std::string bytes_;
};

bool is_line_end(unsigned char character) {
  return character == carriage_return || character == line_feed;
}

/// After the carriage return or line feed that ends a field or line: the other one right
/// after it belongs to the same line end (CR LF as DOS writes it, LF CR as some old
/// systems did), so that a line end written either way is one line end. NULs between the
/// two are dropped, as everywhere, so that text with a NUL after every byte (UTF-16) still
/// has one line end per line.
void take_rest_of_line_end(TextFile& file, unsigned char ending, std::source_location site) {
  std::optional<unsigned char> next = file.next_character(site);
  while (next && *next == nul) next = file.next_character(site);
  if (next && (*next == ending || !is_line_end(*next))) file.put_back();
}

/// The first character that is not a blank, or nothing at the end.
std::optional<unsigned char> skip_blanks(TextFile& file, std::source_location site) {
  std::optional<unsigned char> character = file.next_character(site);
  while (character && *character == blank) character = file.next_character(site);
  return character;
}

/// After a closing quote: blanks, then a comma or a line end completes the read; anything
/// else starts the next field.
void finish_quoted_field(TextFile& file, std::source_location site) {
  std::optional<unsigned char> character = skip_blanks(file, site);
  if (!character || *character == comma) return;
  if (is_line_end(*character)) {
    take_rest_of_line_end(file, *character, site);
    return;
  }
  file.put_back();
}

std::string quoted_field(TextFile& file, std::source_location site) {
  Collector collector(site);
  for (std::optional<unsigned char> character = file.next_character(site);
       character && *character != quote; character = file.next_character(site)) {
    if (*character != nul) collector.add(*character);
  }
  finish_quoted_field(file, site);
  return collector.take();
}

/// An unquoted field's value: no leading blanks or tabs, no trailing blanks, and when what
/// is left starts with a quote, the part between it and the next quote.
std::string unquoted_value(std::string_view collected) {
  std::size_t first = collected.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  collected.remove_prefix(first);
  if (collected.front() == quote) {
    collected.remove_prefix(1);
    return std::string(collected.substr(0, collected.find(quote)));
  }
  return std::string(collected.substr(0, collected.find_last_not_of(' ') + 1));
}

std::string unquoted_field(TextFile& file, unsigned char first, std::source_location site) {
  Collector collector(site);
  for (std::optional<unsigned char> character = first; character;
       character = file.next_character(site)) {
    if (*character == nul) continue;
    if (*character == comma) break;
    if (is_line_end(*character)) {
      take_rest_of_line_end(file, *character, site);
      break;
    }
    collector.add(*character);
  }
  return unquoted_value(collector.take());
}

}  // namespace

Text read_field(TextFile& file, std::source_location site) {
  std::optional<unsigned char> first = skip_blanks(file, site);
  if (!first) fatal_error(Failure::input_past_end_of_file, site);
  std::string value =
      *first == quote ? quoted_field(file, site) : unquoted_field(file, *first, site);
  return Text(std::move(value), site);
}

Text read_text_line(TextFile& file, std::source_location site) {
  std::optional<unsigned char> character = file.next_character(site);
  if (!character) fatal_error(Failure::input_past_end_of_file, site);
  Collector collector(site);
  for (; character; character = file.next_character(site)) {
    if (*character == nul) continue;
    if (is_line_end(*character)) {
      take_rest_of_line_end(file, *character, site);
      break;
    }
    collector.add(*character);
  }
  return Text(collector.take(), site);
}

Flag at_end(TextFile& file, std::source_location site) {
  if (!file.next_character(site)) return flag_true;
  file.put_back();
  return flag_false;
}

}  // namespace quillmark::services
