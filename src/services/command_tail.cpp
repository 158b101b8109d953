// Taking the command tail from the host's arguments.
#include "services/command_tail.h"

#include <string_view>
#include <utility>

namespace quillmark::services {

std::string dos_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // The blank goes before each argument, so "a" and "b" give " a b", and no arguments give an
    // empty line.
    line += ' ';
    line += argument;
  }
  // The leading blank counts towards the limit, which leaves 126 characters for the arguments
  // themselves.
  if (line.size() > dos_command_line_limit) line.resize(dos_command_line_limit);
  return line;
}

namespace {

// The command tail's bytes, before they become a text.
std::string tail_bytes(const std::vector<std::string>& arguments) {
  const std::string whole_line = dos_command_line(arguments);
  std::string_view line = whole_line;
  std::string tail;
  // The length 2 is given because a view built from the literal alone would stop at the NUL and
  // search for the carriage return only. When neither is found, `end` is npos and the next line
  // keeps everything.
  std::size_t end = line.find_first_of(std::string_view("\r\0", 2));
  line = line.substr(0, end);
  std::size_t first = line.find_first_not_of(' ');
  if (first != std::string_view::npos) {
    for (char character : line.substr(first)) {
      tail += (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A')
                                                     : character;
    }
  }
  return tail;
}

}  // namespace

Text command_tail(const std::vector<std::string>& arguments, std::source_location site) {
  return Text(tail_bytes(arguments), site);
}

bool asks_questions(const std::vector<std::string>& arguments) {
  // Judged on the same bytes as the tail, so arguments made only of blanks count as none.
  return tail_bytes(arguments).empty();
}

}  // namespace quillmark::services
