// Outside commands as the job's flow runs them: one command line, run to its end.
#pragma once

#include <string_view>

namespace quillmark::services {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// Runs `command_text` and returns when it has ended; its own success is not seen.
  virtual void run_command(std::string_view command_text) = 0;
};

}  // namespace quillmark::services
