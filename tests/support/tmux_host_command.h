// Running a host program from the end-to-end tests (tmux, python3) and collecting what it
// writes: every process the harness starts goes through here.
#pragma once

#include <string>
#include <vector>

namespace quillmark::testing {

/// How a host program ended and what it wrote to standard output.
struct HostCommandResult {
  int exit_status = -1;  // -1 when it could not be started or was killed by a signal
  std::string output;
};

/// Runs `arguments` (the program is looked for on PATH, no shell is involved), with
/// standard input from /dev/null and standard error passed on, and waits for it.
HostCommandResult run_host_command(const std::vector<std::string>& arguments);

}  // namespace quillmark::testing
