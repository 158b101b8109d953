// The archiver's steps in order: the command line, the whole comment, the archive's host
// path, and only then the archive itself.
#include "archiver/archiver.h"

#include <unistd.h>

#include <cstdio>
#include <variant>

#include "archiver/command_line.h"
#include "archiver/comment_input.h"
#include "archiver/comment_replacer.h"
#include "archiver/host_path.h"

namespace quillmark::archiver {
namespace {

int say(const std::string& line, int exit_status) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return exit_status;
}

}  // namespace

int run_archiver(std::span<const std::string> arguments, platform::HostCalls& calls) {
  const auto parsed = parse_command_line(arguments);
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
    return say(refusal->message, refused_status);
  }
  const CommandLine& command = std::get<CommandLine>(parsed);

  // The whole comment is read before the archive is touched.
  const auto comment = read_comment(STDIN_FILENO, calls);
  if (!comment) {
    return say("cannot read the comment: " + platform::errno_text(comment.error().error),
               refused_status);
  }

  const auto path = dos_path_to_host(command.archive);
  if (const auto* refusal = std::get_if<Refusal>(&path))
    return say(refusal->message, refused_status);

  const ReplaceOutcome outcome = replace_comment(
      calls, {std::get<std::string>(path), command.archive, *comment, command.time_policy});
  switch (outcome.status) {
    case ReplaceStatus::replaced:
      return replaced_status;
    case ReplaceStatus::refused:
      return say(outcome.message, refused_status);
    case ReplaceStatus::failed:
      break;
  }
  return say(outcome.message, failed_status);
}

}  // namespace quillmark::archiver
