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
#include "host/utf8.h"

namespace quillmark::archiver {
namespace {

// Says why not in one line, and tells the caller that wants it in plain words.
int say(const ArchiverHandles& handles, const std::string& line, int exit_status,
        const std::string& reason) {
  handles.output.write(line + "\n");
  if (handles.outcome != nullptr) *handles.outcome = {exit_status, reason, 0};
  return exit_status;
}

}  // namespace

int run_archiver(std::span<const std::string> arguments, const ArchiverHandles& handles,
                 platform::HostCalls& calls, const platform::HostDosFiles& files) {
  const auto parsed = parse_command_line(arguments);
  if (!parsed) return say(handles, parsed.error().message, refused_status, parsed.error().message);
  const CommandLine& command = *parsed;

  // The whole comment is read before the archive is touched.
  const auto comment = handles.input_reading == InputReading::from_start
                           ? read_comment_from_start(handles.input, calls)
                           : read_comment(handles.input, calls);
  if (!comment) {
    const std::string why =
        "cannot read the comment: " + platform::errno_text(comment.error().error);
    return say(handles, why, refused_status, why);
  }

  const auto path = dos_path_to_host(files, command.archive);
  if (!path) {
    // The refusal is the archive's name followed by why.
    const std::string named = platform::printable_text(command.archive) + " ";
    const std::string& message = path.error().message;
    return say(handles, message, refused_status,
               message.starts_with(named) ? message.substr(named.size()) : message);
  }

  ReplaceRequest request = replacement_of(*path, command.archive, *comment, command.time_policy);
  request.interrupt = handles.interrupt;
  // A dry run tells a held lock as it finds it, never waiting for it.
  if (handles.check_only) {
    request.check_only = true;
    request.lock_wait_ms = 0;
  }
  const ReplaceOutcome outcome = replace_comment(calls, request);
  switch (outcome.status) {
    case ReplaceStatus::replaced:
    case ReplaceStatus::checked:
      if (handles.outcome != nullptr)
        *handles.outcome = {replaced_status, {}, outcome.dropped_trailing_bytes};
      return replaced_status;
    case ReplaceStatus::refused:
      return say(handles, outcome.message, refused_status, outcome.reason);
    case ReplaceStatus::failed:
      break;
  }
  return say(handles, outcome.message, failed_status, outcome.reason);
}

int run_archiver_program(std::span<const std::string> arguments, platform::HostCalls& calls) {
  std::signal(SIGXFSZ, SIG_IGN);
  platform::DirectoryTables tables(calls);
  const platform::HostDosFiles files(calls, tables);
  platform::FileDescriptorSink output(STDOUT_FILENO, calls);
  return run_archiver(arguments, {STDIN_FILENO, output}, calls, files);
}

}  // namespace quillmark::archiver
