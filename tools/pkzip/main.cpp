// pkzip -k -z ARCHIVE <comment: replaces the comment of one ZIP archive in place.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "comment_input.h"
#include "comment_replacer.h"
#include "file_calls.h"
#include "host_path.h"

namespace {

int say(const std::string& line, int exit_status) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillmark::pkzip;
  constexpr int refused_status = 1;
  constexpr int failed_status = 2;

  // Past a file size limit, a write should fail with EFBIG and be undone, not kill us.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = parse_command_line(arguments);
  if (const auto* refusal = std::get_if<CommandLineRefusal>(&parsed)) {
    return say(refusal->message, refused_status);
  }
  const CommandLine& command = std::get<CommandLine>(parsed);

  // The whole comment is read before the archive is touched.
  const CommentInput comment = read_comment(STDIN_FILENO);
  if (comment.read_error != 0) {
    return say("cannot read the comment: " + std::string(std::strerror(comment.read_error)),
               refused_status);
  }

  const HostPathResolution path = dos_path_to_host(command.archive);
  if (!path.resolved()) return say(path.refusal, refused_status);

  const ReplaceOutcome outcome = replace_comment(
      host_file_calls(), {path.host_path, command.archive, comment.bytes, command.time_policy});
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
