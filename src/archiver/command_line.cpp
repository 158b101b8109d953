// Options are single letters after a dash, one per argument, as the main program passes
// them, all before the archive.
#include "archiver/command_line.h"

#include "host/utf8.h"

namespace quillmark::archiver {

RefusalOr<CommandLine> parse_command_line(std::span<const std::string> arguments) {
  const std::string usage = "usage: pkzip -k -z ARCHIVE <comment";
  CommandLine command;
  bool comment_asked = false;
  std::size_t index = 0;
  for (; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument.size() <= 1 || argument[0] != '-') break;
    if (argument == "-k" || argument == "-K") {
      command.time_policy = TimePolicy::keep_file_time;
    } else if (argument == "-z" || argument == "-Z") {
      comment_asked = true;
    } else {
      return Refusal{"option " + platform::printable_text(argument) + " is not supported; " +
                     usage};
    }
  }
  // The archive is the whole rest, its words joined again by single blanks: the
  // interpreter split "C:\ZIPS ONE\A.ZIP" at its blank.
  for (; index < arguments.size(); ++index)
    command.archive += (command.archive.empty() ? "" : " ") + arguments[index];
  if (!comment_asked) return Refusal{"only -z (replace the comment) is supported; " + usage};
  if (command.archive.empty()) return Refusal{"no archive named; " + usage};
  return command;
}

}  // namespace quillmark::archiver
