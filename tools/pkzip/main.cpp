// pkzip -k -z ARCHIVE <comment: replaces the comment of one ZIP archive in place.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "comment_input.h"
#include "comment_replacer.h"
#include "host_path.h"

namespace {

int say(const std::string& line, int exit_status) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillmark;
  using namespace quillmark::pkzip;
  constexpr int refused_status = 1;
  constexpr int failed_status = 2;

  // Past a file size limit, a write should fail with EFBIG and be undone, not kill us.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = parse_command_line(arguments);
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
    return say(refusal->message, refused_status);
  }
  const CommandLine& command = std::get<CommandLine>(parsed);

  // The whole comment is read before the archive is touched.
  const auto comment = read_comment(STDIN_FILENO);
  if (!comment) {
    return say("cannot read the comment: " + platform::errno_text(comment.error().error),
               refused_status);
  }

  const auto path = dos_path_to_host(command.archive);
  if (const auto* refusal = std::get_if<Refusal>(&path))
    return say(refusal->message, refused_status);

  const ReplaceOutcome outcome = replace_comment(
      platform::host_calls(),
      {std::get<std::string>(path), command.archive, *comment, command.time_policy});
  switch (outcome.status) {
    case ReplaceStatus::replaced:
      return 0;
    case ReplaceStatus::refused:
      return say(outcome.message, refused_status);
    case ReplaceStatus::failed:
      break;
  }
  return say(outcome.message, failed_status);
}
