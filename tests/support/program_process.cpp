// The program started with posix_spawn and waited for.
#include "program_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/argument_vector.h"

namespace quillmark::testing {

// Starts the built program in a session of its own and polls for its end. start_program puts
// together the command line, the environment and the steps that open the standard handles in the
// child, then spawns it. The process id it returns goes to wait_for_process, which collects the
// child and gives the raw wait status. Both helpers that set the state directory use the same
// scratch directory.
std::vector<std::string> quillmark_command_line(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{std::string(QUILLMARK_BINARY_DIR) + "/bin/quillmark"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

namespace {

// The scratch state directory and its removal when the test process ends.
struct ScratchState {
  ScratchState() {
    // mkdtemp replaces the six X characters in place, so the string itself then holds the path
    // that was made.
    std::string pattern = "/tmp/qmstateXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a scratch state directory");
    path = pattern;
  }
  ~ScratchState() {
    std::error_code ignored;
    // The form with an error code does not throw for a failed removal; an exception leaving a
    // destructor would terminate the test process.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

constexpr std::string_view state_variable = "XDG_STATE_HOME=";

}  // namespace

const std::filesystem::path& scratch_state_directory() {
  static const ScratchState state;
  return state.path;
}

std::vector<std::string> with_scratch_state(std::vector<std::string> environment) {
  // The test's own entry wins, even one with an empty value, since only the name and the equals
  // sign are compared.
  for (const std::string& entry : environment)
    if (entry.starts_with(state_variable)) return environment;
  environment.push_back(std::string(state_variable) + scratch_state_directory().string());
  return environment;
}

std::vector<std::string> with_scratch_state_command(const std::vector<std::string>& command) {
  // env changes this one variable and hands on the rest of the environment it inherits.
  std::vector<std::string> words{"/usr/bin/env",
                                 std::string(state_variable) + scratch_state_directory().string()};
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

std::optional<pid_t> start_program(const std::filesystem::path& working_directory,
                                   const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment,
                                   const StandardHandles& handles) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  // Opened in the new session, the first terminal among them becomes its controlling one.
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, handles.input.c_str(),
                                     handles.input == handles.output ? O_RDWR : O_RDONLY, 0);
  // A path named for both input and output is opened once for reading and writing, then
  // duplicated. With /dev/null for all three, handle 0 is opened and 1 and 2 are copies of it. A
  // separate output file must already exist, because it is opened without O_CREAT.
  if (handles.output == handles.input) {
    ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, handles.output.c_str(),
                                       O_WRONLY | O_TRUNC, 0);
  }
  if (handles.error == handles.input) {
    ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, handles.error.c_str(),
                                       O_WRONLY | O_TRUNC, 0);
  }
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  // Both vectors are named objects, so the pointers taken from them stay valid until posix_spawn
  // has returned.
  const platform::ArgumentVector argv(quillmark_command_line(arguments));
  const platform::ArgumentVector envp(with_scratch_state(environment));
  pid_t process = -1;
  const int spawn_error =
      ::posix_spawn(&process, argv.first(), &actions, &attributes, argv.get(), envp.get());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number directly, so errno is not consulted.
  if (spawn_error != 0) return std::nullopt;
  return process;
}

std::optional<int> wait_for_process(pid_t process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs. After a timeout the child is
    // neither stopped nor collected, so the caller can wait for it again or must end it.
    const pid_t ended = ::waitpid(process, &status, WNOHANG);
    if (ended == process) return status;
    // An interrupted call is tried again. Another error, such as ECHILD for a child already
    // collected, gives nothing, the same result as a timeout.
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quillmark::testing
