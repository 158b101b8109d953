// The run's journal behind the job: each directory's archives read as they are now (their
// identity, times and the bytes from their comment on) and made durable in the journal,
// with one sync, before the job hands the first of them to the archiver; and the counts of
// what became of them, for the run's ending.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/result.h"
#include "dos/dos_files.h"
#include "host/host_calls.h"
#include "job/archive_journal.h"
#include "journal/run_journal.h"

namespace quillmark::job {

/// Why the run has no journal, or could not write it, as its failure report
/// tells it.
struct JournalFailure {
  Failure failure = Failure::path_file_access_error;
  HostCause cause;
};

/// The failure for a journal error; `what` says what could not be done ("the
/// run's journal cannot be written"), the errno's text follows it.
JournalFailure journal_failure(const journal::JournalError& error, std::string_view what);

class JournalRecorder final : public ArchiveJournal {
 public:
  /// Over the journal `started`, or why it could not be started, which ends the
  /// run once the first directory with an archive is to be recorded: nothing
  /// has been changed then. `files` names the archives as the archiver's
  /// command will.
  JournalRecorder(platform::HostCalls& calls, const platform::DosFiles& files,
                  Result<journal::RunJournal, JournalFailure> started);

  void record_directory(const Text& slot, const Text& comment_dir,
                        std::span<const std::string> names) override;
  void archive_handled(ArchiveFate fate) override;
  void job_stopped() override { stopped_ = true; }

  /// The journal, when it could be started.
  journal::RunJournal* journal() { return journal_ ? &*journal_ : nullptr; }
  std::uint64_t changed() const { return changed_; }
  std::uint64_t left() const { return left_; }
  bool stopped() const { return stopped_; }

 private:
  platform::HostCalls& calls_;
  const platform::DosFiles& files_;
  std::optional<journal::RunJournal> journal_;
  std::optional<JournalFailure> start_failure_;
  std::uint64_t changed_ = 0;
  std::uint64_t left_ = 0;
  bool stopped_ = false;
};

}  // namespace quillmark::job
