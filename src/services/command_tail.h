// The program's own command line as DOS hands it over, and the text the job takes from it.
#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "core/text.h"

namespace quillmark::services {

/// The longest command line DOS hands to a program.
inline constexpr std::size_t dos_command_line_limit = 127;

/// The command line DOS would hand over for these host arguments (those after the
/// program's name): a blank, then the arguments joined by single blanks, cut at 127.
std::string dos_command_line(const std::vector<std::string>& arguments);

/// What the user typed after the program's name: the DOS command line up to a carriage
/// return or NUL, without its leading blanks (20h only), with a to z made A to Z and every
/// other character, trailing blanks and tabs included, unchanged.
Text command_tail(const std::vector<std::string>& arguments,
                  std::source_location site = std::source_location::current());

/// Whether the command tail of these arguments is empty, so that the job asks its two
/// questions instead of reading a list file.
bool asks_questions(const std::vector<std::string>& arguments);

}  // namespace quillmark::services
