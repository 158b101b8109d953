// A hold on the program while the archiver runs: an interpreter for COMSPEC whose program
// search finds a stand-in PKZIP first, which tells the test it has started and waits for
// the test's word before it runs the bundled archiver. A test can act, F10 say, while a
// command is sure to be running.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quillmark::testing {

class ArchiverHold {
 public:
  /// Sets up `directory` with a copy of the bundled interpreter and the stand-in beside it.
  explicit ArchiverHold(const std::filesystem::path& directory);
  ~ArchiverHold();
  ArchiverHold(const ArchiverHold&) = delete;
  ArchiverHold& operator=(const ArchiverHold&) = delete;

  /// The COMSPEC entry for the program's environment.
  const std::string& comspec_entry() const { return comspec_entry_; }

  /// Waits until `count` archiver commands have started in all; false on the timeout.
  bool wait_for_starts(int count, std::chrono::milliseconds timeout) const;
  /// How many archiver commands have started so far.
  int starts() const;
  /// Lets one waiting archiver command (or the next to start) go on.
  void release_one();
  /// Lets every archiver command, waiting or still to come, go on without waiting.
  void release_all();

 private:
  std::filesystem::path directory_;
  std::string comspec_entry_;
  int go_ = -1;  // the FIFO the stand-in reads its word from
};

}  // namespace quillmark::testing
