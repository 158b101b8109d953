// The journal a run writes as it goes, in the journal directory: one file per run, only
// ever appended to, each directory's archives made durable before any of them is changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archiver/archive_tail.h"
#include "core/result.h"
#include "host/host_calls.h"
#include "journal/recorded_run.h"

namespace quillmark::journal {

/// A journal file or directory that could not be made, written or read: its host path and
/// the call's error.
struct JournalError {
  std::string path;
  platform::HostError error;
};

/// What a run records when it starts.
struct RunStart {
  std::int64_t start_time = 0;  // seconds since the epoch
  std::string working_directory;
  std::string list_file;  // empty: the questions are asked
};

/// One archive to record: its host name within the directory and its end as read.
struct ArchiveToRecord {
  std::string name;
  archiver::ArchiveTail tail;
};

class RunJournal {
 public:
  /// Starts the journal of a new run in `directory` (made with mode 0700, parents
  /// included, where missing); the file is made with mode 0600 and the next free id, so
  /// that runs started side by side never share one. Durable before it returns.
  static Result<RunJournal, JournalError> start(platform::HostCalls& calls,
                                                const std::string& directory, const RunStart& run);

  RunJournal(RunJournal&&) noexcept;
  RunJournal& operator=(RunJournal&&) = delete;
  ~RunJournal();

  const std::string& id() const { return id_; }
  const std::string& path() const { return path_; }

  /// Records the archives of one directory and the comment they are to get; an old
  /// comment already recorded in this run is not stored again. One write and one
  /// fdatasync: the record is durable when this returns.
  Result<Done, JournalError> record_directory(
      const std::string& directory_host_path,
      std::optional<std::span<const std::uint8_t>> new_comment,
      std::span<const ArchiveToRecord> archives);
  /// Records how the run ended and its counts.
  Result<Done, JournalError> record_end(RunEnding ending, std::uint64_t changed,
                                        std::uint64_t left);

 private:
  RunJournal(platform::HostCalls& calls, int descriptor, std::string id, std::string path,
             std::uint64_t length);
  /// Writes `records` after the durable ones and makes them durable; a failed write is
  /// cut off again, so that later records are not hidden behind a torn one.
  Result<Done, JournalError> append(std::span<const std::uint8_t> records);
  struct Blobs;  // the blobs written so far, found by their bytes
  platform::HostCalls& calls_;
  int descriptor_ = -1;
  std::string id_;
  std::string path_;
  std::unique_ptr<Blobs> blobs_;
  std::uint64_t length_ = 0;  // the bytes written and made durable
  /// A write that could not be cut off, or a sync that failed (what reached the device is
  /// then unknown): nothing more is written.
  std::optional<platform::HostError> broken_;
};

}  // namespace quillmark::journal
