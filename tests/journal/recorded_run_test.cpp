// The journal's bytes: a run reads back as it was written, and a file cut short or damaged
// anywhere reads back as the records before the damage, never as anything else.
#include "journal/recorded_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/crc32.h"

namespace quillmark::journal {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

RecordedArchive archive(std::string name, std::uint64_t inode, BlobIndex old_tail) {
  RecordedArchive recorded;
  recorded.name = std::move(name);
  recorded.device = 0x0803'0000'0000'0001;
  recorded.inode = inode;
  recorded.size = 4'000'000'000'000 + inode;
  recorded.access_time = {-86'400, 999'999'999};  // before the epoch, the last nanosecond
  recorded.modification_time = {4'102'444'800, 1};
  recorded.comment_length = 65'535;
  recorded.old_tail = old_tail;
  return recorded;
}

// A run with what journals hold: empty, long, binary and Ctrl-Z-holding comments, a
// directory whose new comment could not be read, an ending and an undoing.
RecordedRun sample_run() {
  RecordedRun run;
  run.start_time = 1'700'000'000;
  run.working_directory = "/home/user/archives";
  run.list_file = "DIRS.LST";
  run.blobs.push_back({});
  run.blobs.push_back(Bytes(5'000, 'x'));
  run.blobs.push_back({0x00, 0x1A, 0xFF, 0x0D, 0x0A, 0x1A});
  run.blobs.push_back(bytes_of("New comment\r\n"));
  run.directories.push_back(
      {"/home/user/archives/one",
       3,
       {archive("A.ZIP", 1, 0), archive(std::string(255, 'n'), 2, 1), archive("C.ZIP", 3, 2)}});
  run.directories.push_back({"/home/user/archives/two", no_blob, {archive("D.ZIP", 4, no_blob)}});
  run.directories.push_back({"/home/user/archives/empty", 3, {}});
  run.ending = RunEnding::stopped;
  run.changed = 4;
  run.left = 1;
  run.undone_time = 1'700'000'100;
  return run;
}

// The sample's file and where each of its records ends (the header's end first).
struct Encoded {
  Bytes bytes;
  std::vector<std::size_t> record_ends;
};
Encoded encode_sample(const RecordedRun& run) {
  Encoded encoded;
  encode_header(encoded.bytes);
  encoded.record_ends.push_back(encoded.bytes.size());
  const auto ended = [&] { encoded.record_ends.push_back(encoded.bytes.size()); };
  encode_run_start(encoded.bytes, run.start_time, run.working_directory, run.list_file);
  ended();
  // Blobs interleaved with the directories, each before the first that refers to it, as the
  // writer puts them.
  EXPECT_TRUE(encode_blob(encoded.bytes, run.blobs[0]));
  ended();
  EXPECT_TRUE(encode_blob(encoded.bytes, run.blobs[1]));
  ended();
  EXPECT_TRUE(encode_blob(encoded.bytes, run.blobs[2]));
  ended();
  EXPECT_TRUE(encode_blob(encoded.bytes, run.blobs[3]));
  ended();
  for (const RecordedDirectory& directory : run.directories) {
    EXPECT_TRUE(encode_directory(encoded.bytes, directory));
    ended();
  }
  encode_end(encoded.bytes, run.ending, run.changed, run.left);
  ended();
  encode_undone(encoded.bytes, *run.undone_time);
  ended();
  return encoded;
}

// Whether `shorter` holds nothing that `longer` does not: the same start, a first part of
// its blobs and directories, and its ending and undoing or none yet.
::testing::AssertionResult is_prefix(const RecordedRun& shorter, const RecordedRun& longer) {
  const bool started = !shorter.working_directory.empty();
  if (started && (shorter.start_time != longer.start_time ||
                  shorter.working_directory != longer.working_directory ||
                  shorter.list_file != longer.list_file))
    return ::testing::AssertionFailure() << "another start";
  if (shorter.blobs.size() > longer.blobs.size() ||
      !std::equal(shorter.blobs.begin(), shorter.blobs.end(), longer.blobs.begin()))
    return ::testing::AssertionFailure() << "blobs not a first part";
  if (shorter.directories.size() > longer.directories.size() ||
      !std::equal(shorter.directories.begin(), shorter.directories.end(),
                  longer.directories.begin()))
    return ::testing::AssertionFailure() << "directories not a first part";
  if (shorter.ending != RunEnding::unfinished &&
      (shorter.ending != longer.ending || shorter.changed != longer.changed ||
       shorter.left != longer.left))
    return ::testing::AssertionFailure() << "another ending";
  if (shorter.ending == RunEnding::unfinished && (shorter.changed != 0 || shorter.left != 0))
    return ::testing::AssertionFailure() << "counts without an ending";
  if (shorter.undone_time && shorter.undone_time != longer.undone_time)
    return ::testing::AssertionFailure() << "another undoing";
  return ::testing::AssertionSuccess();
}

TEST(RecordedRun, ReadsBackAsWritten) {
  const RecordedRun run = sample_run();
  const Encoded interleaved = encode_sample(run);
  Bytes whole;
  ASSERT_TRUE(encode_run(whole, run));
  for (const Bytes* bytes : {&interleaved.bytes, static_cast<const Bytes*>(&whole)}) {
    const auto decoded = decode_run(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, run);
    const auto outline = outline_run(*bytes);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->archives, 4u);
    EXPECT_EQ(outline->valid_bytes, bytes->size());
    EXPECT_TRUE(outline->run.blobs.empty() && outline->run.directories.empty());
    EXPECT_EQ(outline->run.ending, RunEnding::stopped);
    EXPECT_EQ(outline->run.undone_time, run.undone_time);
  }
}

TEST(RecordedRun, ACutFileReadsAsTheRecordsBeforeTheCut) {
  // A run killed at any instant leaves the file cut at any length.
  const RecordedRun run = sample_run();
  const Encoded encoded = encode_sample(run);
  std::optional<RecordedRun> previous;
  std::size_t next_end = 0;
  for (std::size_t length = 0; length <= encoded.bytes.size(); ++length) {
    const auto decoded = decode_run(std::span(encoded.bytes).first(length));
    if (length < encoded.record_ends[0]) {
      EXPECT_FALSE(decoded) << length;
      continue;
    }
    ASSERT_TRUE(decoded) << length;
    EXPECT_TRUE(is_prefix(*decoded, run)) << length;
    if (previous) {
      EXPECT_TRUE(is_prefix(*previous, *decoded)) << length;
    }
    // At each record's end, that record is read too: nothing whole is lost.
    while (next_end + 1 < encoded.record_ends.size() && encoded.record_ends[next_end + 1] <= length)
      ++next_end;
    const auto outline = outline_run(std::span(encoded.bytes).first(length));
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->valid_bytes, encoded.record_ends[next_end]) << length;
    previous = decoded;
  }
  EXPECT_EQ(*previous, run);
}

TEST(RecordedRun, AChangedByteIsNeverTaken) {
  const RecordedRun run = sample_run();
  const Encoded encoded = encode_sample(run);
  std::size_t record = 0;  // the record holding the changed byte
  for (std::size_t position = 0; position < encoded.bytes.size(); ++position) {
    while (encoded.record_ends[record] <= position) ++record;
    for (const int flip : {0x01, 0x80, 0xFF}) {
      Bytes damaged = encoded.bytes;
      damaged[position] ^= static_cast<std::uint8_t>(flip);
      const auto decoded = decode_run(damaged);
      if (record == 0) {
        EXPECT_FALSE(decoded) << position;
        continue;
      }
      // Read as the file cut where the damaged record starts.
      const auto before =
          decode_run(std::span(encoded.bytes).first(encoded.record_ends[record - 1]));
      ASSERT_TRUE(decoded) << position;
      EXPECT_EQ(*decoded, *before) << position << " flip " << flip;
    }
  }
}

// A record framed as the writer frames it, around any payload.
void append_record(Bytes& file, std::uint8_t type, const Bytes& payload) {
  const std::size_t start = file.size();
  file.push_back(type);
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int shift = 0; shift < 32; shift += 8)
    file.push_back(static_cast<std::uint8_t>(length >> shift));
  file.insert(file.end(), payload.begin(), payload.end());
  const std::uint32_t crc = crc32(std::span(file).subspan(start));
  for (int shift = 0; shift < 32; shift += 8)
    file.push_back(static_cast<std::uint8_t>(crc >> shift));
}

template <typename Integer>
void put(Bytes& out, Integer value) {
  for (std::size_t index = 0; index < sizeof value; ++index)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * index)));
}
void put_string(Bytes& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// A directory record's payload with one archive, its blob and nanoseconds as given.
Bytes directory_payload(std::uint32_t new_comment, std::uint32_t old_tail,
                        std::uint32_t nanoseconds = 0, std::uint32_t count = 1) {
  Bytes payload;
  put_string(payload, "/d");
  put(payload, new_comment);
  put(payload, count);
  put_string(payload, "A.ZIP");
  put(payload, std::uint64_t{1});
  put(payload, std::uint64_t{2});
  put(payload, std::uint64_t{3});
  put(payload, std::int64_t{4});
  put(payload, nanoseconds);
  put(payload, std::int64_t{5});
  put(payload, std::uint32_t{0});
  put(payload, std::uint16_t{0});
  put(payload, old_tail);
  return payload;
}

TEST(RecordedRun, ARecordThatDoesNotMakeSenseEndsTheReading) {
  // Each record checks (its CRC is right) but is not one the writer makes; the reading
  // keeps the start and the one good blob before it.
  Bytes blob_payload = bytes_of("old");
  Bytes end_payload;
  put(end_payload, std::uint8_t{0});  // "unfinished" is no ending to record
  put(end_payload, std::uint64_t{1});
  put(end_payload, std::uint64_t{2});
  Bytes late_ending = end_payload;
  late_ending[0] = static_cast<std::uint8_t>(RunEnding::finished);
  Bytes long_undone;
  put(long_undone, std::int64_t{7});
  long_undone.push_back(0);
  Bytes no_archives;
  put(no_archives, std::uint32_t{0});
  Bytes second_start;
  put(second_start, std::int64_t{1});
  put_string(second_start, "/other");
  put_string(second_start, "");
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, Bytes>> records;
  };
  const Case cases[] = {
      {"an old tail not yet written", {{3, directory_payload(no_blob, 1)}}},
      {"a new comment not yet written", {{3, directory_payload(1, 0)}}},
      {"nanoseconds past a second", {{3, directory_payload(no_blob, 0, 1'000'000'000)}}},
      {"more archives than bytes", {{3, directory_payload(no_blob, 0, 0, 2)}}},
      {"an ending of none", {{4, end_payload}}},
      {"a directory after the ending", {{4, late_ending}, {3, directory_payload(no_blob, 0)}}},
      {"a blob after the ending", {{4, late_ending}, {2, blob_payload}}},
      {"two endings", {{4, late_ending}, {4, late_ending}}},
      {"a byte past the fields", {{5, long_undone}}},
      {"a second start", {{1, second_start}}},
      {"a record of no known type", {{9, {}}}},
      {"more archives before any directory", {{6, no_archives}}},
  };
  for (const Case& c : cases) {
    Bytes file;
    encode_header(file);
    encode_run_start(file, 1, "/work", "");
    ASSERT_TRUE(encode_blob(file, blob_payload));
    for (const auto& [type, payload] : c.records) append_record(file, type, payload);
    const auto decoded = decode_run(file);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(decoded->working_directory, "/work") << c.what;
    EXPECT_EQ(decoded->blobs.size(), 1u) << c.what;
    EXPECT_TRUE(decoded->directories.empty()) << c.what;
    // An ending before the bad record stands; one in the bad record is not taken.
    const bool good_ending = c.records.size() == 2 && c.records[0].first == 4;
    EXPECT_EQ(decoded->ending, good_ending ? RunEnding::finished : RunEnding::unfinished) << c.what;
    EXPECT_FALSE(decoded->undone_time) << c.what;
  }
}

TEST(RecordedRun, OnlyAJournalsHeaderStartsOne) {
  Bytes file;
  encode_header(file);
  encode_run_start(file, 1, "/work", "");
  Bytes newer_version = file;
  newer_version[8] = 2;
  Bytes no_start;
  encode_header(no_start);
  encode_end(no_start, RunEnding::finished, 0, 0);
  EXPECT_FALSE(decode_run(newer_version));
  EXPECT_FALSE(decode_run(bytes_of("PK\x05\x06")));
  EXPECT_FALSE(decode_run({}));
  // A header and no start: a journal killed before it began, with nothing in it.
  const auto empty = decode_run(no_start);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, RecordedRun{});
}

}  // namespace
}  // namespace quillmark::journal
