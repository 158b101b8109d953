// What the job tells the run's journal: each directory's archives before any of them is
// handed to the archiver, and what became of each one, so that the run can be counted and
// taken back. A dry run and the tests that need no journal have the one that keeps nothing.
#pragma once

#include <span>
#include <string>

#include "core/text.h"

namespace quillmark::job {

/// What became of an archive handed to the archiver, as the run's account tells it.
enum class ArchiveFate : bool { left, changed };

class ArchiveJournal {
 public:
  virtual ~ArchiveJournal() = default;

  /// Records the archives `names` (as the listing names them) of the directory `slot` (a
  /// DOS path ending in "\"), which are to get the comment file in `comment_dir`, before
  /// any of them is handed on. Ends the program with a failure report when that cannot be
  /// done: then none of them may be changed.
  virtual void record_directory(const Text& slot, const Text& comment_dir,
                                std::span<const std::string> names) = 0;
  /// Told once for each archive handed on, after its command.
  virtual void archive_handled(ArchiveFate fate) = 0;
  /// Told when the abort key ended the job early.
  virtual void job_stopped() = 0;
};

/// The journal that keeps nothing.
class NoArchiveJournal final : public ArchiveJournal {
 public:
  void record_directory(const Text&, const Text&, std::span<const std::string>) override {}
  void archive_handled(ArchiveFate) override {}
  void job_stopped() override {}
};

}  // namespace quillmark::job
