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

  /// Recording one directory, archive by archive, so that a directory of 100,000 needs no
  /// list of them all: begin it with the comment its archives are to get (none when it could
  /// not be read), add each archive, then end it, which makes the whole directory durable
  /// with one fdatasync. An old comment already recorded in this run is not stored again.
  /// Records are written in blocks as they fill; a failure cuts the file back to where the
  /// directory began, and none of it counts.
  Result<Done, JournalError> begin_directory(
      const std::string& directory_host_path,
      std::optional<std::span<const std::uint8_t>> new_comment);
  Result<Done, JournalError> add_archive(const std::string& name,
                                         const archiver::ArchiveTail& tail);
  Result<Done, JournalError> end_directory();

  /// The three steps above for the archives of one directory at once. One write and one
  /// fdatasync for a directory whose records fit in a block.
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
  /// Writes what the directory being recorded holds so far (the archives of the record
  /// being filled closed first), without a sync.
  Result<Done, JournalError> write_pending();
  /// The blob that holds `bytes`, written after what is pending when it is new.
  Result<BlobIndex, JournalError> blob_of(std::span<const std::uint8_t> bytes);
  /// Cuts the file back to where the directory began and forgets its blobs: `error` stands.
  JournalError abandon_directory(JournalError error);
  struct Directory;  // the directory being recorded
  struct Blobs;      // the blobs written so far, found by their bytes
  platform::HostCalls& calls_;
  int descriptor_ = -1;
  std::string id_;
  std::string path_;
  std::unique_ptr<Blobs> blobs_;
  std::uint64_t length_ = 0;  // the bytes written and made durable
  std::unique_ptr<Directory> directory_;
  /// A write that could not be cut off, or a sync that failed (what reached the device is
  /// then unknown): nothing more is written.
  std::optional<platform::HostError> broken_;
};

}  // namespace quillmark::journal
