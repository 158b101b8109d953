// The recorded runs of one user: where their journals live, listing them, reading one
// back, marking it taken back, and keeping only the newest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "host/host_calls.h"
#include "journal/recorded_run.h"
#include "journal/run_journal.h"

namespace quillmark::journal {

/// Runs kept when the environment does not say (QUILLMARK_RUNS_KEPT).
inline constexpr std::size_t default_runs_kept = 20;

/// Why the environment gives the journals no place: a sentence to show.
struct NoJournalDirectory {
  std::string text;
};

/// Where the journals live, from the environment strings ("NAME=value"):
/// $XDG_STATE_HOME/quillmark, or $HOME/.local/state/quillmark when XDG_STATE_HOME is unset,
/// empty or not absolute. Refused when neither gives an absolute path.
Result<std::string, NoJournalDirectory> journal_directory(
    const std::vector<std::string>& environment);

/// How many runs to keep: QUILLMARK_RUNS_KEPT when it is a whole number of at least 1,
/// else the default; an error text for a value that is set but not such a number.
Result<std::size_t, std::string> runs_kept(const std::vector<std::string>& environment);

/// One line of --runs.
struct RunSummary {
  std::string id;
  std::int64_t start_time = 0;
  std::string working_directory;
  std::string list_file;  // empty: the questions
  RunEnding ending = RunEnding::unfinished;
  std::uint64_t changed = 0;
  std::uint64_t left = 0;
  std::uint64_t recorded = 0;  // archives recorded in the journal
  bool undone = false;
};

/// The recorded runs, newest first; none when the directory does not exist. A journal
/// that cannot be decoded is skipped.
Result<std::vector<RunSummary>, JournalError> list_runs(platform::HostCalls& calls,
                                                        const std::string& directory);

/// The run `id`, or the newest when `id` is empty. Error `ENOENT` when there is none, and
/// `EWOULDBLOCK` for a run still under way (its journal locked by the run).
Result<RecordedRun, JournalError> read_run(platform::HostCalls& calls, const std::string& directory,
                                           const std::string& id);

/// Appends to the run's journal that it was taken back at `when`, durably.
Result<Done, JournalError> mark_undone(platform::HostCalls& calls, const std::string& directory,
                                       const std::string& id, std::int64_t when);

/// Removes the journals of all but the newest `keep` runs.
Result<Done, JournalError> prune_runs(platform::HostCalls& calls, const std::string& directory,
                                      std::size_t keep);

}  // namespace quillmark::journal
