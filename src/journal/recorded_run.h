// A run's journal as data: what the run recorded before it changed any archive (each
// archive's identity, times and old comment), and how it ended, so that it can be listed
// and taken back. The bytes on disk are decoded into this and nothing else.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmark::journal {

/// An index into `RecordedRun::blobs`: each distinct old comment, and each new one, is
/// stored once however many archives share it.
using BlobIndex = std::uint32_t;
/// No blob: the comment the run was to write could not be read.
inline constexpr BlobIndex no_blob = 0xFFFFFFFF;

/// One archive as it was before the run changed it.
struct RecordedArchive {
  std::string name;  // its host name within its directory
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  timespec access_time{};
  timespec modification_time{};
  std::uint16_t comment_length = 0;  // as its end record stated it
  BlobIndex old_tail = no_blob;      // the bytes from its comment on to its end
};

/// One directory of the run: its archives, recorded (and made durable) before any of them
/// was handed to the archiver.
struct RecordedDirectory {
  std::string host_path;            // absolute
  BlobIndex new_comment = no_blob;  // the comment the run was to write there
  std::vector<RecordedArchive> archives;
};

/// How the run ended, as far as its journal knows.
enum class RunEnding : std::uint8_t {
  unfinished,  // no ending recorded: still running, or killed
  finished,    // the job ran to its end
  stopped,     // F10
  failed,      // a failure report (exit status 1) or Ctrl+C
};

struct RecordedRun {
  std::string id;
  std::int64_t start_time = 0;  // seconds since the epoch
  std::string working_directory;
  std::string list_file;  // as given on the command line; empty: the questions were asked
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<RecordedDirectory> directories;
  RunEnding ending = RunEnding::unfinished;
  std::uint64_t changed = 0;                // archives changed, once the ending is recorded
  std::uint64_t left = 0;                   // archives reached and left unchanged, likewise
  std::optional<std::int64_t> undone_time;  // when it was taken back, if it was
};

/// Decodes a journal file. Records are checked one by one; the first that is cut short or
/// does not check (a run killed while writing it) ends the decoding, and what came before
/// it stands. Nullopt when the file does not begin as a journal does.
std::optional<RecordedRun> decode_run(std::span<const std::uint8_t> bytes);

}  // namespace quillmark::journal
