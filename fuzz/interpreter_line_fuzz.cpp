// Fuzzes the interpreter's reading of a command line; the input is the line. Checks that
// words and redirection targets are non-empty pieces of the line without blanks or
// redirection characters, and that the line written out again in plain form reads the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "interpreter/interpreter_line.h"

namespace quillmark::fuzz {
namespace {

using interpreter::CommandLine;
using interpreter::CommandLineError;

void check_word(std::string_view word, std::string_view line) {
  require(!word.empty(), "a word or a redirection target is never empty");
  require(word.find_first_of(" \t\r\n<>") == std::string_view::npos,
          "a word holds no blank and no redirection character");
  require(line.find(word) != std::string_view::npos, "a word is a piece of the line");
}

/// The line in plain form: the words one blank apart, then the redirections that count.
std::string written_out(const CommandLine& parsed) {
  std::string text = parsed.program;
  for (const std::string& argument : parsed.arguments) text += " " + argument;
  if (parsed.input) text += " <" + *parsed.input;
  if (parsed.output) {
    text += parsed.output_mode == platform::WriteMode::append ? " >>" : " >";
    text += *parsed.output;
  }
  return text;
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto outcome = interpreter::parse_command_line(line);
  if (!outcome) {
    require(line.find_first_of("<>") != std::string_view::npos,
            "only a redirection can lack its target");
    return 0;
  }
  const CommandLine& parsed = *outcome;
  if (parsed.program.empty()) {
    require(parsed.arguments.empty(), "a line without a command has no arguments");
  } else {
    check_word(parsed.program, line);
  }
  std::size_t word_bytes = parsed.program.size();
  for (const std::string& argument : parsed.arguments) {
    check_word(argument, line);
    word_bytes += argument.size();
  }
  require(word_bytes <= line.size(), "the words together are no longer than the line");
  if (parsed.input) {
    check_word(*parsed.input, line);
    require(line.find('<') != std::string_view::npos, "an input redirection comes from a <");
  }
  if (parsed.output) {
    check_word(*parsed.output, line);
    require(line.find('>') != std::string_view::npos, "an output redirection comes from a >");
  } else {
    require(parsed.output_mode == platform::WriteMode::truncate,
            "without an output redirection nothing is appended to");
  }
  const auto again = interpreter::parse_command_line(written_out(parsed));
  require(again && *again == parsed, "the line written out in plain form reads the same");
  return 0;
}
