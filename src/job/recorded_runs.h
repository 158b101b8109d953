// The run's journal seen from the program's top: started before the job and ended after
// it; and the two options that read the recorded runs, --runs (list them) and --undo (take
// one back).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/result.h"
#include "host/host_calls.h"
#include "host/interrupt_check.h"
#include "job/journal_recorder.h"
#include "journal/run_journal.h"
#include "journal/run_store.h"

namespace quillmark::job {

/// What an option's answer writes, and its exit status.
struct OptionAnswer {
  int status = 0;
  std::string output;  // for standard output
  std::string errors;  // for standard error, each line "quillmark: ..."
};

/// The journal of the run about to start in the journal directory the environment names,
/// with its start time, the working directory and the list file as given (empty: the
/// questions); or why there is none, as the failure report's host line will name it.
Result<journal::RunJournal, JournalFailure> start_run_journal(
    platform::HostCalls& calls, const std::vector<std::string>& environment,
    const std::string& list_file);

/// Records how the run ended (from its exit status, whether F10 stopped it and the counts
/// the recorder kept) and keeps only the runs to keep. What could not be done, as lines for
/// standard error; empty when all was.
std::string end_run_journal(platform::HostCalls& calls, const std::vector<std::string>& environment,
                            JournalRecorder& recorder, int status);

/// The text of --runs: a header line, then one line per run in the order given.
std::string runs_listing(std::span<const journal::RunSummary> runs);

/// --runs: the recorded runs, newest first.
OptionAnswer show_runs(platform::HostCalls& calls, const std::vector<std::string>& environment);

/// --undo [ID]: takes back the run `id`, or the newest when it is empty; stops between
/// archives once `interrupt` says so. Each archive left as it is named on standard error,
/// one line of what was done on standard output. 0, 3 when an archive was left, 1 when the
/// run cannot be read or marked taken back, 130 when interrupted.
OptionAnswer undo_recorded_run(platform::HostCalls& calls,
                               const std::vector<std::string>& environment, const std::string& id,
                               const platform::InterruptCheck& interrupt);

}  // namespace quillmark::job
