// Running a host program and collecting its standard output.
#include "tmux_host_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/argument_vector.h"

// Starts a program with its standard output on a pipe, reads the pipe to its end and then waits
// for the process. A failure on the way returns the result as filled so far, with exit status -1.
extern char** environ;

namespace quillmark::testing {

HostCommandResult run_host_command(const std::vector<std::string>& arguments) {
  HostCommandResult result;
  if (arguments.empty()) return result;
  std::array<int, 2> output_pipe{};
  // Close-on-exec keeps the original pipe ends out of the started program, which gets the write
  // end only as its standard output.
  if (::pipe2(output_pipe.data(), O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);

  const platform::ArgumentVector argv(arguments);

  pid_t process = -1;
  const int spawn_error =
      ::posix_spawnp(&process, argv.first(), &actions, nullptr, argv.get(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output_pipe[1]);
  if (spawn_error != 0) {
    ::close(output_pipe[0]);
    return result;
  }

  std::array<char, 4096> buffer;
  // Reading comes before waitpid: a program that fills the pipe would otherwise block while this
  // process waits for it to end.
  for (;;) {
    const ssize_t count = ::read(output_pipe[0], buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(output_pipe[0]);

  int status = 0;
  while (::waitpid(process, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  // After death by a signal WIFEXITED is false and the status stays -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace quillmark::testing
