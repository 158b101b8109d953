// A run's journal as data: what the run recorded before it changed any archive (each
// archive's identity, times and old comment), and how it ended, so that it can be listed
// and taken back. The bytes on disk are decoded into this and nothing else.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

bool operator==(const RecordedArchive&, const RecordedArchive&);
bool operator==(const RecordedDirectory&, const RecordedDirectory&);
/// Equal in everything but the id, which is the file's name and not in its bytes.
bool operator==(const RecordedRun&, const RecordedRun&);

/// The largest journal file that is read back; the writer never makes one larger.
inline constexpr std::uint64_t largest_journal_bytes = std::uint64_t{2} << 30;

/// Decodes a journal file. Records are checked one by one; the first that is cut short or
/// does not check (a run killed while writing it) ends the decoding, and what came before
/// it stands. Nullopt when the file does not begin as a journal does.
std::optional<RecordedRun> decode_run(std::span<const std::uint8_t> bytes);

/// A run as decode_run reads it, checking every record alike, without its archives and
/// blobs: for listing runs without holding their names and comments.
struct RunOutline {
  RecordedRun run;  // its blobs and directories left empty
  std::uint64_t archives = 0;
  /// How many bytes from the start hold whole records that check: where the next record
  /// goes, past whatever a killed run left half written.
  std::uint64_t valid_bytes = 0;
};
std::optional<RunOutline> outline_run(std::span<const std::uint8_t> bytes);

// The bytes decode_run reads, appended to `out` record by record: the header first, the
// start of the run next, then blobs, directories (each after the blobs it refers to), the
// ending and any undoing. A blob or directory too large for one record (4 GiB) is refused:
// false, and nothing appended.
void encode_header(std::vector<std::uint8_t>& out);
void encode_run_start(std::vector<std::uint8_t>& out, std::int64_t start_time,
                      std::string_view working_directory, std::string_view list_file);
bool encode_blob(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
bool encode_directory(std::vector<std::uint8_t>& out, const RecordedDirectory& directory);
/// More archives of the directory encoded last (a writer that records a directory archive
/// by archive), read back as part of it.
bool encode_archives(std::vector<std::uint8_t>& out, std::span<const RecordedArchive> archives);
void encode_end(std::vector<std::uint8_t>& out, RunEnding ending, std::uint64_t changed,
                std::uint64_t left);
void encode_undone(std::vector<std::uint8_t>& out, std::int64_t when);
/// A whole run in those records, its blobs before its directories (false when one is too
/// large): what decode_run reads back as `run`.
bool encode_run(std::vector<std::uint8_t>& out, const RecordedRun& run);

}  // namespace quillmark::journal
