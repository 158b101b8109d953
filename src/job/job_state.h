// The state of one run, owned by the job driver from start to end: the directories, the
// comment file's directory, the current index and the counters.
#pragma once

#include <array>
#include <cstdint>

#include "core/text.h"
#include "core/text_store.h"

namespace quillmark::job {

/// The directories of the job, slots 0 to 1000; slot 1 is the first directory and an
/// empty slot ends the job. Slot 0 is never used. The slot records are held in the text
/// store for the whole run.
class DirectoryTable {
 public:
  static constexpr int last_slot = 1000;

  explicit DirectoryTable(TextStore& store) : records_(store, directory_table_bytes) {}

  Text& slot(int index) { return slots_[static_cast<std::size_t>(index)]; }
  const Text& slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }

 private:
  StoreReservation records_;
  std::array<Text, last_slot + 1> slots_{};
};

/// Archives handed to the archiver: in the current directory, and in the whole run.
struct RunCounters {
  std::int32_t files_this_dir = 0;
  std::int32_t total_processed = 0;
};

struct JobState {
  explicit JobState(TextStore& store) : table(store) {}

  DirectoryTable table;
  int current_index = 1;
  Text comment_dir;
  Text list_file_name;
  RunCounters counters;
};

}  // namespace quillmark::job
