// The archiver's command line: `pkzip -k -z ARCHIVE`, and nothing else.
#pragma once

#include <span>
#include <string>

#include "archiver/comment_replacer.h"
#include "archiver/refusal.h"

namespace quillmark::archiver {

/// What the command line asks for.
struct CommandLine {
  TimePolicy time_policy = TimePolicy::take_time_of_change;
  std::string archive;  // the DOS path as given
};

/// Reads the arguments after the program name. "-z" (replace the comment) is required and
/// "-k" (keep the date) is optional, in either case, before the archive; the archive is
/// all the arguments after the options, joined by single blanks, so that a host name with
/// blanks in it is reached. Any other option, or a missing archive, is refused.
RefusalOr<CommandLine> parse_command_line(std::span<const std::string> arguments);

}  // namespace quillmark::archiver
