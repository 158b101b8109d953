// The run's journal for tests: keeps what the job recorded of each directory, how many
// archives it was told of, and lets a test act at the moment a directory is recorded.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "job/archive_journal.h"

namespace quillmark::testing {

class FakeArchiveJournal final : public job::ArchiveJournal {
 public:
  struct Record {
    std::string slot;
    std::string comment_dir;
    std::vector<std::string> names;
    friend bool operator==(const Record&, const Record&) = default;
  };

  void record_directory(const Text& slot, const Text& comment_dir,
                        std::span<const std::string> names) override {
    records.push_back({std::string(slot.view()), std::string(comment_dir.view()),
                       std::vector<std::string>(names.begin(), names.end())});
    on_record();
  }
  void archive_handled(job::ArchiveFate fate) override {
    ++(fate == job::ArchiveFate::changed ? changed : left);
  }
  void job_stopped() override { stopped = true; }

  std::vector<Record> records;
  int changed = 0;
  int left = 0;
  bool stopped = false;
  /// Run once each directory is recorded (a journal that cannot be written, say).
  std::function<void()> on_record = [] {};
};

}  // namespace quillmark::testing
