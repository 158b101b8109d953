// Command line parsing for the interpreter.
#include "interpreter/interpreter_line.h"

namespace quillmark::interpreter {

namespace {

// The main program hands over the DOS command tail, whose end may still carry its CR.
bool is_blank(char character) {
  return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}
bool is_redirection(char character) {
  return character == '<' || character == '>';
}

}  // namespace

Result<CommandLine, CommandLineError> parse_command_line(std::string_view text) {
  CommandLine line;
  std::vector<std::string> words;
  std::size_t position = 0;
  // Each pass consumes at least one character, so the loop ends.
  while (position < text.size()) {
    const char character = text[position];
    if (is_blank(character)) {
      ++position;
      continue;
    }
    if (is_redirection(character)) {
      const bool input = character == '<';
      // The two signs must touch: in "A > >B" the first ">" finds no target before the second, and
      // the line is refused.
      const bool append = !input && position + 1 < text.size() && text[position + 1] == '>';
      position += append ? 2 : 1;
      while (position < text.size() && is_blank(text[position])) ++position;
      const std::size_t start = position;
      while (position < text.size() && !is_blank(text[position]) && !is_redirection(text[position]))
        ++position;
      if (position == start) return CommandLineError::missing_redirection_target;
      std::string target(text.substr(start, position - start));
      if (input) {
        line.input = std::move(target);
      } else {
        line.output = std::move(target);
        // Name and mode are replaced together, so "A >>B >C" truncates C and leaves no trace of
        // the append.
        line.output_mode = append ? platform::WriteMode::append : platform::WriteMode::truncate;
      }
      continue;
    }
    const std::size_t start = position;
    // Stopping at a redirection sign as well as a blank makes "A>B C" program A with argument C
    // and output B.
    while (position < text.size() && !is_blank(text[position]) && !is_redirection(text[position]))
      ++position;
    words.emplace_back(text.substr(start, position - start));
  }
  // The program is the first word left once redirections are taken out, so "<X A" runs A. With
  // redirections alone it stays empty, and `carry_out_here` returns before opening them.
  if (!words.empty()) {
    line.program = std::move(words.front());
    line.arguments.assign(std::make_move_iterator(words.begin() + 1),
                          std::make_move_iterator(words.end()));
  }
  return line;
}

}  // namespace quillmark::interpreter
