// The archiver's steps in order: the command line, the whole comment, the archive's host
// path, and only then the archive itself.
#include "archiver/archiver.h"

#include <unistd.h>

#include <csignal>

#include "archiver/command_line.h"
#include "archiver/comment_input.h"
#include "archiver/comment_replacer.h"
#include "archiver/host_path.h"
#include "dos/directory_tables.h"

namespace quillmark::archiver {
namespace {

int say(platform::ByteSink& output, const std::string& line, int exit_status) {
  output.write(line + "\n");
  return exit_status;
}

}  // namespace

int run_archiver(std::span<const std::string> arguments, const ArchiverHandles& handles,
                 platform::HostCalls& calls, const platform::HostDosFiles& files) {
  platform::ByteSink& output = handles.output;
  const auto parsed = parse_command_line(arguments);
  if (!parsed) return say(output, parsed.error().message, refused_status);
  const CommandLine& command = *parsed;

  // The whole comment is read before the archive is touched.
  const auto comment = read_comment(handles.input, calls);
  if (!comment) {
    return say(output, "cannot read the comment: " + platform::errno_text(comment.error().error),
               refused_status);
  }

  const auto path = dos_path_to_host(files, command.archive);
  if (!path) return say(output, path.error().message, refused_status);

  ReplaceRequest request{*path, command.archive, *comment, command.time_policy};
  request.interrupt = handles.interrupt;
  const ReplaceOutcome outcome = replace_comment(calls, request);
  if (handles.outcome != nullptr) *handles.outcome = outcome;
  switch (outcome.status) {
    case ReplaceStatus::replaced:
      return replaced_status;
    case ReplaceStatus::refused:
      return say(output, outcome.message, refused_status);
    case ReplaceStatus::failed:
      break;
  }
  return say(output, outcome.message, failed_status);
}

int run_archiver_program(std::span<const std::string> arguments, platform::HostCalls& calls) {
  std::signal(SIGXFSZ, SIG_IGN);
  platform::DirectoryTables tables(calls);
  const platform::HostDosFiles files(calls, tables);
  platform::FileDescriptorSink output(STDOUT_FILENO, calls);
  return run_archiver(arguments, {STDIN_FILENO, output}, calls, files);
}

}  // namespace quillmark::archiver
