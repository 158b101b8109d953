// Outside commands as the job's flow runs them: one command line, run to its end, and what
// became of it as far as this process can see.
#pragma once

#include <optional>
#include <string_view>

#include "interpreter/carry_out.h"

namespace quillmark::services {

/// What became of a command. One carried out in this process is known in full (what the
/// interpreter refused, what the bundled archiver made of its archive); of a started
/// interpreter only its exit status is seen.
struct CommandOutcome {
  std::optional<interpreter::CarriedOut> carried_out_here;
  /// The started interpreter's exit status; nothing when it was not seen.
  std::optional<int> started_status;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// Runs `command_text` and returns when it has ended. The screen never acts on the
  /// outcome; it is kept for the run's account.
  virtual CommandOutcome run_command(std::string_view command_text) = 0;
};

}  // namespace quillmark::services
