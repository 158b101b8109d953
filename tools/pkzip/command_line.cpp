// Options are single letters after a dash, one per argument, as the main program passes
// them.
#include "command_line.h"

namespace quillmark::pkzip {

// Turns the arguments into a CommandLine in one pass, in any order, and returns a Refusal ending
// in the usage text at the first argument it cannot accept; what is absent is judged after the
// loop.
RefusalOr<CommandLine> parse_command_line(std::span<const std::string> arguments) {
  const std::string usage = "usage: pkzip -k -z ARCHIVE <comment";
  CommandLine command;
  bool comment_asked = false;
  bool archive_seen = false;
  for (const std::string& argument : arguments) {
    // A lone "-" is too short to be an option and is taken as the archive name, while "-kz" is
    // refused as one unknown option.
    if (argument.size() > 1 && argument[0] == '-') {
      if (argument == "-k" || argument == "-K") {
        command.time_policy = TimePolicy::keep_file_time;
      } else if (argument == "-z" || argument == "-Z") {
        comment_asked = true;
      } else {
        return Refusal{"option " + argument + " is not supported; " + usage};
      }
    } else if (archive_seen) {
      return Refusal{"only one archive may be named; " + usage};
    } else {
      command.archive = argument;
      archive_seen = true;
    }
  }
  if (!comment_asked) return Refusal{"only -z (replace the comment) is supported; " + usage};
  // An empty argument sets archive_seen, so the name itself is checked as well.
  if (!archive_seen || command.archive.empty()) {
    return Refusal{"no archive named; " + usage};
  }
  return command;
}

}  // namespace quillmark::pkzip
