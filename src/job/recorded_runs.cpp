// Starting and ending the run's journal, and the options that read the recorded runs.
#include "job/recorded_runs.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "core/exit_status.h"
#include "host/host_result.h"
#include "host/utf8.h"
#include "journal/journal_files.h"
#include "journal/undo.h"

namespace quillmark::job {
namespace {

// A clock that cannot be read gives 0, the start of 1970, instead of an error: a wrong time in the
// journal is no reason to stop a run or an undo.
std::int64_t now(platform::HostCalls& calls) {
  const auto clock = calls.file_time_clock();
  return clock ? static_cast<std::int64_t>(clock->tv_sec) : 0;
}

std::string error_line(const journal::JournalError& error) {
  return "quillmark: " + platform::printable_text(error.path) + ": " +
         platform::errno_text(error.error.error) + "\n";
}

// "2024-05-01 10:22:03" in local time.
std::string local_time_text(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return "(no local time)";
  char text[32];
  // A four-digit year gives 19 characters, the width that runs_listing sets aside for its STARTED
  // column; a change of format must change that width too.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

// Has no default case, so a compiler can warn when an ending is added. The return after the switch
// serves a value that matches none of the enumerators.
std::string_view ending_word(journal::RunEnding ending) {
  switch (ending) {
    case journal::RunEnding::unfinished:
      return "unfinished";
    case journal::RunEnding::finished:
      return "finished";
    case journal::RunEnding::stopped:
      return "stopped";
    case journal::RunEnding::failed:
      return "failed";
  }
  return "unfinished";
}

std::string ending_text(const journal::RunSummary& run) {
  return std::string(ending_word(run.ending)) + (run.undone ? ", undone" : "");
}

std::string right_aligned(std::string text, std::size_t width) {
  // A text already as wide as the column is returned whole, never cut; "42" in a width of 7 gets
  // five blanks in front.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string left_aligned(std::string text, std::size_t width) {
  // The check is needed because resize would cut a text longer than the column.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The id of the run whose journal is `path`, as read_run names it in its refusals.
std::string run_id_of(const std::string& path) {
  // For a path without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is
  // taken as the file name.
  const auto number = journal::run_number(path.substr(path.rfind('/') + 1));
  return number ? journal::run_id(*number) : platform::printable_text(path);
}

std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

// Does not end the program itself. The failure goes back as a value, which JournalRecorder keeps
// and raises only when a directory with an archive is to be recorded, so a run that finds no
// archives can end normally without a journal.
Result<journal::RunJournal, JournalFailure> start_run_journal(
    platform::HostCalls& calls, const std::vector<std::string>& environment,
    const std::string& list_file) {
  const auto directory = journal::journal_directory(environment);
  if (!directory) {
    return JournalFailure{Failure::path_file_access_error,
                          {"the run's journal", directory.error().text}};
  }
  journal::RunStart start;
  start.start_time = now(calls);
  // An unknown working directory is no failure: the field keeps its initial value and the run is
  // recorded all the same.
  if (auto working = calls.working_directory()) start.working_directory = std::move(*working);
  // An empty name is kept as such; runs_listing shows it as "questions".
  start.list_file = list_file;
  auto started = journal::RunJournal::start(calls, *directory, start);
  if (!started) {
    return journal_failure(started.error(),
                           "the run's journal cannot be made, so no archive was changed");
  }
  return std::move(*started);
}

// Returns the lines for standard error, empty when there is nothing to report, and leaves the
// run's exit status to the caller. The ending is recorded before old runs are pruned, and a
// failure of the first step does not keep the second from being tried.
std::string end_run_journal(platform::HostCalls& calls, const std::vector<std::string>& environment,
                            JournalRecorder& recorder, int status) {
  journal::RunJournal* journal = recorder.journal();
  // Without a journal there is no ending to record, and old runs are not pruned either.
  if (journal == nullptr) return {};
  using journal::RunEnding;
  // A run that left work undone still ended normally, so it is not recorded as failed. A failing
  // status outweighs a stop: "stopped" is recorded only when the status is one of the two normal
  // ones.
  const RunEnding ending = status == exit_status::success || status == exit_status::work_left_undone
                               ? (recorder.stopped() ? RunEnding::stopped : RunEnding::finished)
                               : RunEnding::failed;
  std::string errors;
  if (const auto ended = journal->record_end(ending, recorder.changed(), recorder.left()); !ended)
    errors += error_line(ended.error());
  const auto kept = journal::runs_kept(environment);
  // When the number of runs to keep cannot be made out, nothing is removed, since pruning by a
  // guessed number could delete runs the user still wants to take back.
  if (!kept) return errors + "quillmark: " + kept.error() + "; no recorded run was removed\n";
  const auto directory = journal::journal_directory(environment);
  if (!directory) return errors;
  if (const auto pruned = journal::prune_runs(calls, *directory, *kept); !pruned)
    errors += error_line(pruned.error());
  return errors;
}

std::string runs_listing(std::span<const journal::RunSummary> runs) {
  // Starts at 2, the length of the heading "ID", and grows to the longest id, so the columns line
  // up even with an empty list.
  std::size_t id_width = 2;
  for (const journal::RunSummary& run : runs) id_width = std::max(id_width, run.id.size());
  constexpr std::size_t count_width = 7;
  // Fits the longest text ending_text can make, "unfinished, undone": 10 characters and 8 more.
  constexpr std::size_t ending_width = 18;
  std::string text = right_aligned("ID", id_width) + "  " + left_aligned("STARTED", 19) + "  " +
                     right_aligned("CHANGED", count_width) + "  " +
                     right_aligned("LEFT", count_width) + "  " +
                     left_aligned("ENDING", ending_width) + "  WORKING DIRECTORY  LIST FILE\n";
  for (const journal::RunSummary& run : runs) {
    // A run with no ending recorded has no counts: it was killed, or is still at work.
    const bool counted = run.ending != journal::RunEnding::unfinished;
    // The working directory is not padded, because paths have no useful upper length; the last two
    // headings therefore show only the order of the fields. Both paths go through printable_text
    // before they reach the terminal.
    text += right_aligned(run.id, id_width) + "  " + local_time_text(run.start_time) + "  " +
            right_aligned(counted ? std::to_string(run.changed) : "-", count_width) + "  " +
            right_aligned(counted ? std::to_string(run.left) : "-", count_width) + "  " +
            left_aligned(ending_text(run), ending_width) + "  " +
            platform::printable_text(run.working_directory) + "  " +
            (run.list_file.empty() ? std::string("questions")
                                   : platform::printable_text(run.list_file)) +
            "\n";
  }
  return text;
}

OptionAnswer show_runs(platform::HostCalls& calls, const std::vector<std::string>& environment) {
  const auto directory = journal::journal_directory(environment);
  if (!directory) return {exit_status::failure, {}, "quillmark: " + directory.error().text + "\n"};
  const auto runs = journal::list_runs(calls, *directory);
  if (!runs) return {exit_status::failure, {}, error_line(runs.error())};
  return {exit_status::success, runs_listing(*runs), {}};
}

OptionAnswer undo_recorded_run(platform::HostCalls& calls,
                               const std::vector<std::string>& environment, const std::string& id,
                               const platform::InterruptCheck& interrupt) {
  const auto directory = journal::journal_directory(environment);
  if (!directory) return {exit_status::failure, {}, "quillmark: " + directory.error().text + "\n"};
  const auto run = journal::read_run(calls, *directory, id);
  if (!run) {
    // Taking back a run still at work would race it, archive by archive.
    if (run.error().error.error == EWOULDBLOCK) {
      // The id is taken from the error's path and not from `id`, which may be empty when the user
      // named no run.
      return {exit_status::failure,
              {},
              "quillmark: run " + run_id_of(run.error().path) +
                  " is still under way; take it back once it has ended (or been stopped)\n"};
    }
    // Only ENOENT means that there is no such run; any other error is reported with its path and
    // the system's own text.
    if (run.error().error.error != ENOENT)
      return {exit_status::failure, {}, error_line(run.error())};
    return {exit_status::failure,
            {},
            id.empty() ? "quillmark: no runs are recorded in " +
                             platform::printable_text(*directory) + "\n"
                       : "quillmark: no run " + platform::printable_text(id) + "\n"};
  }

  const journal::UndoOutcome outcome = journal::undo_run(calls, *run, &interrupt);
  OptionAnswer answer;
  // Each archive that could not be put back gets its own line with the reason, ahead of the counts
  // in the summary.
  for (const journal::UndoProblem& problem : outcome.problems) {
    answer.errors += "quillmark: " + platform::printable_text(problem.host_path) +
                     ": left as it is: " + problem.reason + "\n";
  }
  // A run stopped halfway is not marked: --undo again takes back the rest, and finds what
  // was put back already as it was before the run.
  bool marked = true;
  // A run that went through to its end is marked even when some archives had problems; only an
  // interruption keeps it unmarked.
  if (!outcome.interrupted) {
    if (const auto done = journal::mark_undone(calls, *directory, run->id, now(calls)); !done) {
      // The archives are already put back by now, so the summary is still given; `marked` only
      // turns the status into a failure.
      answer.errors += error_line(done.error());
      marked = false;
    }
  }
  // With 3 restored, 1 unchanged and no problems the line ends "taken back: 3 archives restored, 1
  // already as it was, 0 left as they are"; a count of 0 takes the plural.
  answer.output = "run " + run->id +
                  (outcome.interrupted ? " partly taken back (interrupted): " : " taken back: ") +
                  count_text(outcome.restored, "archive restored", "archives restored") + ", " +
                  count_text(outcome.unchanged, "already as it was", "already as they were") +
                  ", " + count_text(outcome.problems.size(), "left as it is", "left as they are") +
                  "\n";
  // The first matching case wins: an interruption outweighs problems, and a failed marking
  // outweighs them too. After an interruption `marked` is still true, since marking was not tried.
  answer.status = outcome.interrupted         ? exit_status::interrupted
                  : !marked                   ? exit_status::failure
                  : !outcome.problems.empty() ? exit_status::work_left_undone
                                              : exit_status::success;
  return answer;
}

}  // namespace quillmark::job
