// The interpreter's reading of a command line: the program or built-in command, its
// arguments split at blanks, and the "<", ">" and ">>" redirections. A pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dos/host_dos_files.h"

namespace quillmark::interpreter {

/// One command line taken apart.
struct CommandLine {
  std::string program;  // empty when the line holds no command
  std::vector<std::string> arguments;
  std::optional<std::string> input;   // the target of the last "<"
  std::optional<std::string> output;  // the target of the last ">" or ">>"
  platform::WriteMode output_mode = platform::WriteMode::truncate;
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

/// Why a command line could not be read.
enum class CommandLineError : std::uint8_t { missing_redirection_target };

/// Takes a command line apart. Redirections may stand anywhere, with or without blanks
/// around them, even inside a word ("A>B" runs A with its output into B); the last input
/// and the last output redirection win, and the ones they replace are never opened.
/// Blanks and tabs separate words; nothing else is special, so no text of the line can do
/// more than name the program, its arguments and its two redirections.
Result<CommandLine, CommandLineError> parse_command_line(std::string_view text);

}  // namespace quillmark::interpreter
