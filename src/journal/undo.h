// Taking a run back: each archive it recorded gets its old comment, the bytes after it and
// its times again, through the archiver's lock, write order and refusals, wherever it is
// still the file the run changed and still holds the comment the run wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "host/interrupt_check.h"
#include "journal/recorded_run.h"

namespace quillmark::journal {

/// An archive the undo left as it is, by host path, and why in plain words
/// ("changed since the run", "no longer there").
struct UndoProblem {
  std::string host_path;
  std::string reason;
};

struct UndoOutcome {
  std::uint64_t restored = 0;   // given their old comment and times again
  std::uint64_t unchanged = 0;  // still as before the run (never changed by it): nothing to do
  std::vector<UndoProblem> problems;  // left as they are
  bool interrupted = false;
};

/// Takes back `run`. Stops between archives once `interrupt` says so.
UndoOutcome undo_run(platform::HostCalls& calls, const RecordedRun& run,
                     const platform::InterruptCheck* interrupt);

}  // namespace quillmark::journal
