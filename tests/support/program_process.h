// Starting the built QUILLMARK as a child of a test and waiting for it: the one way the
// runners (on a pseudo-terminal, unattended) start it and collect its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::testing {

/// build/bin/quillmark followed by `arguments`: the program's command line.
std::vector<std::string> quillmark_command_line(const std::vector<std::string>& arguments);

/// This test process's own state directory, made on first use and removed when the process
/// ends: where the program a test starts keeps its run journals unless the test gives it a
/// directory of its own, so that no test ever writes the user's.
const std::filesystem::path& scratch_state_directory();

/// `environment` with XDG_STATE_HOME set to the scratch state directory, unless it sets
/// XDG_STATE_HOME already. Every way of starting the program applies it.
std::vector<std::string> with_scratch_state(std::vector<std::string> environment);

/// `command` (a program and its arguments, as run_host_command takes them) run with the
/// test's own environment but XDG_STATE_HOME set to the scratch state directory.
std::vector<std::string> with_scratch_state_command(const std::vector<std::string>& command);

/// Where the program's standard handles come from: host paths opened for it.
struct StandardHandles {
  std::string input;
  std::string output;
  std::string error;
};

/// Starts the program with `arguments` and exactly `environment` (with_scratch_state) in
/// `working_directory`,
/// in a session of its own, with its standard handles opened from `handles`. A terminal
/// among them becomes its controlling terminal; without one it has none, so /dev/tty
/// cannot be opened. The process id, or nothing when it could not be started.
std::optional<pid_t> start_program(const std::filesystem::path& working_directory,
                                   const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment,
                                   const StandardHandles& handles);

/// The wait status of `process` once it has ended, or nothing after `timeout`.
std::optional<int> wait_for_process(pid_t process, std::chrono::milliseconds timeout);

}  // namespace quillmark::testing
