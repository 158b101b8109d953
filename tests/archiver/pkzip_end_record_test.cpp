// The end-record search, on small archives built byte by byte so that each case can bend
// exactly one field.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archiver/end_record.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace quillmark::archiver {
namespace {

using pkzip_test::Bytes;

// Builds small archives in memory, bends them and checks which end record the search settles on.
// build_archive writes the entries, the central directory and the closing records through put,
// lowest byte first, and notes where the closing records begin. Tests then change fields with poke
// or resize the bytes, and locate runs the search with reads served from memory. Noted positions
// count from the start of the bytes, while offsets stored in the archive leave out what was
// prepended.
void put(Bytes& bytes, std::uint64_t value, int width_bytes) {
  for (int index = 0; index < width_bytes; ++index) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
  }
}

// Overwrites a field in place, lowest byte first, so the noted positions of the records stay
// right: 5000 in two bytes becomes 0x88, 0x13. The field must already lie inside the bytes, since
// the indexing is unchecked.
void poke(Bytes& bytes, std::size_t offset, std::uint64_t value, int width_bytes) {
  for (int index = 0; index < width_bytes; ++index) {
    bytes[offset + static_cast<std::size_t>(index)] =
        static_cast<std::uint8_t>(value >> (8 * index));
  }
}

enum class Layout { plain, zip64 };

/// How to build a test archive of stored entries.
struct ArchiveShape {
  // At most 65535 bytes, as the length is written in two: a comment of 65536 would be recorded as
  // 0.
  std::string comment;
  std::size_t prepended_bytes = 0;  // junk before the archive, offsets not adjusted
  Layout layout = Layout::plain;    // zip64: a ZIP64 end record and locator as well
  int entry_count = 2;
  std::string first_entry_extra;  // bytes the first entry's data ends with
};

// Leaves first_entry_extra empty; tests that need it fill an ArchiveShape themselves.
ArchiveShape shape(std::string comment = {}, std::size_t prepended_bytes = 0,
                   Layout layout = Layout::plain, int entry_count = 2) {
  return {std::move(comment), prepended_bytes, layout, entry_count, {}};
}

/// A built archive and where its records are.
struct BuiltArchive {
  Bytes bytes;
  // Positions in bytes, with the prepended junk counted. The two ZIP64 positions stay 0 in a plain
  // archive, so only cases with the zip64 layout may poke at them.
  std::size_t end_record = 0;
  std::size_t zip64_record = 0;
  std::size_t zip64_locator = 0;
};

BuiltArchive build_archive(const ArchiveShape& shape) {
  BuiltArchive built;
  Bytes& out = built.bytes;
  out.assign(shape.prepended_bytes, 'J');
  // Collected apart from the entries, because the central directory follows the last of them and
  // each of its headers needs its entry's offset.
  Bytes directory;
  for (int entry = 0; entry < shape.entry_count; ++entry) {
    const std::string name = "file" + std::to_string(entry);
    const std::string data = "data of " + name + (entry == 0 ? shape.first_entry_extra : "");
    // Stored as if nothing had been prepended: with 4096 bytes of junk the first entry lies at
    // 4096 but is recorded at 0. The search has to work out that difference.
    const std::size_t local_offset = out.size() - shape.prepended_bytes;
    put(out, 0x04034b50, 4);
    // The CRC is left 0 here and in the central header, so these archives serve the search and not
    // a reader that checks the entries' data.
    put(out, 10, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 4), put(out, 0, 4);
    put(out, data.size(), 4), put(out, data.size(), 4), put(out, name.size(), 2), put(out, 0, 2);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    // A central header is 46 bytes before its name. With a name such as "file0" it takes 51, so
    // the usual two entries make a directory of 102 bytes.
    put(directory, central_header_signature, 4);
    put(directory, 20, 2), put(directory, 10, 2), put(directory, 0, 2), put(directory, 0, 2);
    put(directory, 0, 4), put(directory, 0, 4), put(directory, data.size(), 4);
    put(directory, data.size(), 4), put(directory, name.size(), 2), put(directory, 0, 2);
    put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 4);
    put(directory, local_offset, 4);
    directory.insert(directory.end(), name.begin(), name.end());
  }
  const std::size_t directory_offset = out.size() - shape.prepended_bytes;
  out.insert(out.end(), directory.begin(), directory.end());
  const auto entries = static_cast<std::uint64_t>(shape.entry_count);
  if ((shape.layout == Layout::zip64)) {
    built.zip64_record = out.size();
    // The record is 56 bytes long, and its size field leaves out the signature and itself, which
    // gives 44.
    put(out, zip64_end_record_signature, 4), put(out, 44, 8), put(out, 45, 2), put(out, 45, 2);
    put(out, 0, 4), put(out, 0, 4), put(out, entries, 8), put(out, entries, 8);
    put(out, directory.size(), 8), put(out, directory_offset, 8);
    built.zip64_locator = out.size();
    put(out, zip64_locator_signature, 4), put(out, 0, 4);
    // The locator stores the ZIP64 record's offset without the prepended bytes, like the other
    // offsets, followed by a disk count of 1.
    put(out, built.zip64_record - shape.prepended_bytes, 8), put(out, 1, 4);
  }
  built.end_record = out.size();
  put(out, end_record_signature, 4), put(out, 0, 2), put(out, 0, 2);
  // In the zip64 layout the counts and the directory offset hold their all-ones values, which send
  // a reader to the ZIP64 record. The directory size stays real in both layouts.
  put(out, (shape.layout == Layout::zip64) ? 0xFFFF : entries, 2),
      put(out, (shape.layout == Layout::zip64) ? 0xFFFF : entries, 2);
  put(out, directory.size(), 4),
      put(out, (shape.layout == Layout::zip64) ? 0xFFFFFFFF : directory_offset, 4);
  put(out, shape.comment.size(), 2);
  out.insert(out.end(), shape.comment.begin(), shape.comment.end());
  return built;
}

/// How much of the file a search read.
struct ReadCount {
  int reads = 0;
  std::uint64_t bytes = 0;
};

// A failing_read_error other than 0 makes each read fail with that error number. A read reaching
// past the end fails with EIO rather than coming back short, so a search that goes outside the
// file shows up as unreadable.
Result<EndRecord, ArchiveFault> locate(const Bytes& bytes, int failing_read_error = 0,
                                       ReadCount* count = nullptr) {
  return locate_end_record(
      bytes.size(),
      [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> platform::HostResult<> {
        if (count != nullptr) ++count->reads, count->bytes += buffer.size();
        if (failing_read_error != 0) return platform::HostError{"pread", failing_read_error};
        // Compared by subtraction because a sum could wrap: offset 0xFFFFFFFFFFFFFFF0 plus 56
        // bytes would come out as 40 and look valid. The first test keeps the subtraction itself
        // from wrapping.
        if (offset > bytes.size() || buffer.size() > bytes.size() - offset)
          return platform::HostError{"pread", EIO};
        std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
        return platform::Done{};
      });
}

/// A fake end record placed at the very end of a comment, its own comment empty, so that its
/// comment length reaches the end of the file.
std::string fake_end_record(std::uint16_t entries, std::uint32_t size, std::uint32_t offset) {
  Bytes record;
  put(record, end_record_signature, 4), put(record, 0, 2), put(record, 0, 2);
  put(record, entries, 2), put(record, entries, 2), put(record, size, 4), put(record, offset, 4);
  put(record, 0, 2);
  return std::string(record.begin(), record.end());
}

TEST(EndRecordSearch, FindsTheRecordThatAgreesWithTheFile) {
  struct Case {
    const char* name;
    ArchiveShape shape;
    std::size_t expected_prepended_bytes;
  };
  // The false record starts at byte 221 and claims a directory of 1000 bytes at offset 5, which
  // cannot lie before it, although its empty comment does reach the end of the file.
  const Case cases[] = {
      {"plain", shape(), 0},
      {"empty archive", shape("", 0, Layout::plain, 0), 0},
      {"with a comment", shape("old\r\ncomment"), 0},
      {"with a comment holding a false end record", shape("x" + fake_end_record(2, 1000, 5)), 0},
      {"comment holding the signature, length not reaching the end",
       shape("PK\x05\x06 and more text"), 0},
      {"bytes prepended", shape("c", 4096), 4096},
      {"zip64", shape("", 0, Layout::zip64), 0},
      {"zip64 with bytes prepended", shape("z", 333, Layout::zip64), 333},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const BuiltArchive built = build_archive(test_case.shape);
    const auto found = locate(built.bytes);
    ASSERT_TRUE(found.ok());
    const EndRecord& record = found.value();
    EXPECT_EQ(record.position, built.end_record);
    EXPECT_EQ(record.comment_length, test_case.shape.comment.size());
    EXPECT_EQ(record.prepended_bytes, test_case.expected_prepended_bytes);
    EXPECT_EQ(record.has_zip64_locator, test_case.shape.layout == Layout::zip64);
  }
}

TEST(EndRecordSearch, RefusesRecordsThatDisagreeWithTheFile) {
  struct Case {
    const char* name;
    ArchiveShape shape;
    std::function<void(BuiltArchive&)> bend;
    ArchiveProblem expected;
  };
  // Offsets in the end record: 4 and 6 are disk numbers, 8 and 10 the entry counts, 12 the
  // directory's size, 16 its offset. In the locator, 8 is the ZIP64 record's offset and 16 the
  // number of disks; in the ZIP64 record, 16 is a disk number and 32 the total entry count. A
  // change to the order of the put calls in build_archive has to be followed here.
  const Case cases[] = {
      {"no signature", shape(), [](BuiltArchive& a) { a.bytes[a.end_record] = 'X'; },
       ArchiveProblem::not_an_archive},
      {"shorter than an end record", shape(), [](BuiltArchive& a) { a.bytes.resize(21); },
       ArchiveProblem::not_an_archive},
      {"directory offset past the record", shape(),
       [](BuiltArchive& a) { poke(a.bytes, a.end_record + 16, a.end_record + 10, 4); },
       ArchiveProblem::damaged},
      {"directory size too small for its entries", shape(),
       [](BuiltArchive& a) { poke(a.bytes, a.end_record + 12, 50, 4); }, ArchiveProblem::damaged},
      {"entry counts differ", shape(),
       [](BuiltArchive& a) { poke(a.bytes, a.end_record + 8, 1, 2); }, ArchiveProblem::damaged},
      {"central header signature overwritten", shape(),
       [](BuiltArchive& a) {
         // The two low bytes are enough, as the directory of this small archive starts at 96, and
         // with nothing prepended the stored offset is also the position.
         const std::size_t offset = a.bytes[a.end_record + 16] | (a.bytes[a.end_record + 17] << 8);
         a.bytes[offset] = 'X';
       },
       ArchiveProblem::damaged},
      {"empty archive claiming a directory", shape("", 0, Layout::plain, 0),
       [](BuiltArchive& a) { poke(a.bytes, a.end_record + 12, 46, 4); }, ArchiveProblem::damaged},
      {"disk number set", shape(), [](BuiltArchive& a) { poke(a.bytes, a.end_record + 4, 1, 2); },
       ArchiveProblem::spanned},
      {"directory on another disk", shape(),
       [](BuiltArchive& a) { poke(a.bytes, a.end_record + 6, 2, 2); }, ArchiveProblem::spanned},
      {"zip64 locator naming several disks", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) { poke(a.bytes, a.zip64_locator + 16, 3, 4); }, ArchiveProblem::spanned},
      {"zip64 record on another disk", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) { poke(a.bytes, a.zip64_record + 16, 1, 4); }, ArchiveProblem::spanned},
      {"zip64 record with a wrong entry count", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) { poke(a.bytes, a.zip64_record + 32, 7, 8); }, ArchiveProblem::damaged},
      {"zip64 record disagreeing with the plain record", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) {
         // Both counts become 3 so that they still agree with each other; what remains wrong is
         // the difference from the 2 in the ZIP64 record.
         poke(a.bytes, a.end_record + 10, 3, 2), poke(a.bytes, a.end_record + 8, 3, 2);
       },
       ArchiveProblem::damaged},
      {"zip64 locator pointing nowhere", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) { poke(a.bytes, a.zip64_locator + 8, 3, 8); }, ArchiveProblem::damaged},
      {"zip64 locator offset that wraps around past the end", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) { poke(a.bytes, a.zip64_locator + 8, 0xFFFFFFFFFFFFFFF0, 8); },
       ArchiveProblem::damaged},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    BuiltArchive built = build_archive(test_case.shape);
    test_case.bend(built);
    const auto found = locate(built.bytes);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().problem, test_case.expected);
  }
}

TEST(EndRecordSearch, AcceptsWhatPaddingOrAnInterruptedReplacementLeavesAfterTheRecord) {
  // Each state as a change to a built archive; the record found must be the real one.
  struct Case {
    const char* name;
    ArchiveShape shape;
    std::function<void(BuiltArchive&)> bend;
  };
  // Changes only the stated length and leaves the comment's bytes alone, which is the state
  // between the steps of a replacement.
  auto set_length = [](BuiltArchive& a, std::uint16_t length) {
    poke(a.bytes, a.end_record + comment_length_offset_bytes, length, 2);
  };
  const Case cases[] = {
      {"zero padding to a block, as bsdtar writes to a pipe", shape(),
       [](BuiltArchive& a) { a.bytes.resize(10240, 0); }},
      {"old comment, then the zeros of a reservation that grew the file", shape("old comment"),
       [](BuiltArchive& a) { a.bytes.resize(a.bytes.size() + 3000, 0); }},
      {"new shorter comment written, the old one's rest not yet cut off",
       shape("a long old comment"),
       [&](BuiltArchive& a) {
         // The old comment has 18 bytes: "new" covers the first three, and the other 15 stay
         // behind as bytes that no length accounts for.
         set_length(a, 3);
         std::memcpy(a.bytes.data() + a.end_record + end_record_size_bytes, "new", 3);
       }},
      {"longer comment only partly written: its length reaches past the end", shape("old"),
       [&](BuiltArchive& a) {
         // 100 bytes follow the record, the three of "old" and 97 more, while the length promises
         // 5000.
         set_length(a, 5000);
         a.bytes.resize(a.end_record + end_record_size_bytes + 100, 'n');
       }},
      {"longer comment partly written over a longer old one", shape(std::string(300, 'o')),
       [&](BuiltArchive& a) { set_length(a, 4000); }},
      {"the rest of an old comment holding a signature with a disk number",
       shape("an old comment with room for a record inside it"),
       [&](BuiltArchive& a) {
         // With length 0 the whole old comment becomes leftover bytes. The signature placed in it
         // carries disk number 1, and the search must neither take that record nor report a
         // spanned archive because of it.
         set_length(a, 0);
         const std::size_t fake = a.end_record + end_record_size_bytes + 4;
         a.bytes.insert(a.bytes.end(), 30, 'z');
         poke(a.bytes, fake, end_record_signature, 4), poke(a.bytes, fake + 4, 1, 2);
       }},
      {"zip64, padded", shape("", 0, Layout::zip64),
       [](BuiltArchive& a) { a.bytes.resize(a.bytes.size() + 777, 0); }},
      {"bytes prepended, padded", shape("c", 4096),
       [](BuiltArchive& a) { a.bytes.resize(a.bytes.size() + 100, 0); }},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    BuiltArchive built = build_archive(test_case.shape);
    test_case.bend(built);
    const auto found = locate(built.bytes);
    ASSERT_TRUE(found.ok()) << int(found.error().problem);
    EXPECT_EQ(found.value().position, built.end_record);
    EXPECT_EQ(found.value().prepended_bytes, test_case.shape.prepended_bytes);
  }
}

TEST(EndRecordSearch, TakesTheLastRecordThatAgreesWithTheFile) {
  // An archive whose padding holds a second, equally valid copy of the end record: the copy
  // is the one readers searching back from the end find, so it is the one to take.
  BuiltArchive built = build_archive(shape("old"));
  // The record with its comment, 22 + 3 = 25 bytes, so after 50 zeros the copy starts 75 bytes
  // behind the original.
  const Bytes record(built.bytes.begin() + long(built.end_record), built.bytes.end());
  built.bytes.resize(built.bytes.size() + 50, 0);
  const std::size_t copy = built.bytes.size();
  built.bytes.insert(built.bytes.end(), record.begin(), record.end());
  // These zeros keep the copy's comment from ending the file. Neither record then ends it, and the
  // later one wins; PrefersTheEarliestRecordWhoseCommentEndsTheFile covers the opposite choice.
  built.bytes.resize(built.bytes.size() + 9, 0);
  const auto found = locate(built.bytes);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value().position, copy);
}

/// The first `length` bytes of a record, as a comment may hold a copy of them.
std::string record_bytes(const BuiltArchive& built, std::size_t length) {
  const auto start = built.bytes.begin() + long(built.end_record);
  return std::string(start, start + long(length));
}

/// An archive whose comment is `before`, a record, then `after`; the record is made by
/// `record` from the archive as built with a comment of that length.
BuiltArchive with_record_in_comment(const std::string& before, const std::string& after,
                                    Layout layout,
                                    const std::function<std::string(const BuiltArchive&)>& record) {
  // The placeholder is exactly as long as a record, so the comment length and the positions
  // written by build_archive stay right when the record is copied over it. What the callback
  // returns must therefore have that length too.
  const std::string placeholder = before + std::string(end_record_size_bytes, 'r') + after;
  BuiltArchive built = build_archive(shape(placeholder, 0, layout));
  // Made only now because the callback may copy bytes out of the finished archive.
  const std::string inner = record(built);
  std::copy(inner.begin(), inner.end(),
            built.bytes.begin() + long(built.end_record + end_record_size_bytes + before.size()));
  return built;
}

TEST(EndRecordSearch, PrefersTheEarliestRecordWhoseCommentEndsTheFile) {
  // Records inside an old comment are only its bytes: the record that holds them is the one
  // whose comment reaches the end, and taking a later one would cut the file inside it.
  const std::string empty_archive_record = fake_end_record(0, 0, 0);
  // Everything up to the comment length, then a length of 0. The copy names the same directory as
  // the real record but claims no comment, so its comment ends the file only when no text comes
  // after it.
  auto copy_of_own_record = [](const BuiltArchive& built) {
    return record_bytes(built, comment_length_offset_bytes) + std::string(2, '\0');
  };
  struct Case {
    const char* name;
    BuiltArchive built;
  };
  const Case cases[] = {
      {"an empty archive's record between abc and xyz",
       with_record_in_comment("abc", "xyz", Layout::plain,
                              [&](const BuiltArchive&) { return empty_archive_record; })},
      {"a copy of the archive's own record, ending the file too",
       with_record_in_comment("", "", Layout::plain, copy_of_own_record)},
      {"a copy of the archive's own record with text after it",
       with_record_in_comment("see: ", " (a copy)", Layout::plain, copy_of_own_record)},
      {"zip64, an empty archive's record between abc and xyz",
       with_record_in_comment("abc", "xyz", Layout::zip64,
                              [&](const BuiltArchive&) { return empty_archive_record; })},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const Bytes& bytes = test_case.built.bytes;
    const auto found = locate(bytes);
    ASSERT_TRUE(found.ok()) << int(found.error().problem);
    EXPECT_EQ(found.value().position, test_case.built.end_record);
    EXPECT_EQ(found.value().comment_position() + found.value().comment_length, bytes.size());
    EXPECT_EQ(found.value().trailing_bytes, 0u);
    // The inner record has to come back as plain comment bytes, with nothing cut out or treated as
    // trailing.
    EXPECT_TRUE(found.value().record_and_after ==
                Bytes(bytes.begin() + long(test_case.built.end_record), bytes.end()));
  }
}

TEST(EndRecordSearch, NeverTakesARecordWhoseReplacementWouldCutIntoTheCentralDirectory) {
  // An entry's data holding an empty archive's record whose comment length reaches the end
  // of the file: it agrees and ends the file, but everything after it is the real archive.
  BuiltArchive built =
      build_archive({"old", 0, Layout::plain, 2, fake_end_record(0, 0, 0) + "more data"});
  const std::string signature("PK\x05\x06", 4);
  // The first signature in the file is the one in the first entry's data, ahead of the central
  // directory; the check below makes sure that it is not the real record.
  const std::size_t forged = std::string(built.bytes.begin(), built.bytes.end()).find(signature);
  ASSERT_LT(forged, built.end_record);
  poke(built.bytes, forged + comment_length_offset_bytes,
       built.bytes.size() - forged - end_record_size_bytes, 2);
  const auto found = locate(built.bytes);
  ASSERT_TRUE(found.ok());
  // Being earliest and ending the file is not enough: the forged record's comment would take in
  // the real directory, and replacing that comment would destroy it.
  EXPECT_EQ(found.value().position, built.end_record);
}

TEST(EndRecordSearch, FindsTheRecordBehindZeroPaddingUpToOneMegabyte) {
  struct Case {
    const char* name;
    ArchiveShape shape;
    std::size_t padding_bytes;
  };
  // In the first case the record starts 22 + 65535 + 2150 = 67707 bytes before the end, beyond the
  // 65557 that a record with the longest comment can take up, so the padding has to be allowed
  // for.
  const Case cases[] = {
      {"the longest comment, then 2150 zeros", shape(std::string(65535, 'c')), 2150},
      {"100 KB of zeros", shape(), 100 << 10},
      {"exactly 1 MB of zeros", shape("old"), maximum_zero_padding_bytes},
      {"zip64, 200 KB of zeros", shape("z", 0, Layout::zip64), 200 << 10},
      {"bytes prepended, 70000 zeros", shape("c", 4096), 70000},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    BuiltArchive built = build_archive(test_case.shape);
    built.bytes.resize(built.bytes.size() + test_case.padding_bytes, 0);
    ReadCount count;
    const auto found = locate(built.bytes, 0, &count);
    ASSERT_TRUE(found.ok()) << int(found.error().problem);
    EXPECT_EQ(found.value().position, built.end_record);
    // The zeros are counted as trailing bytes and not as comment, yet record_and_after includes
    // them.
    EXPECT_EQ(found.value().trailing_bytes, test_case.padding_bytes);
    EXPECT_EQ(found.value().prepended_bytes, test_case.shape.prepended_bytes);
    EXPECT_EQ(found.value().record_and_after.size(), built.bytes.size() - built.end_record);
    // The zeros, the longest comment and a record, and a step of the count: no more.
    EXPECT_LE(count.bytes, test_case.padding_bytes + 3 * (end_record_size_bytes + 65535));
  }
}

TEST(EndRecordSearch, LooksNoFurtherThanOneMegabyteOfZerosOrPastOtherBytes) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> bend;
    ArchiveProblem expected;
  };
  // The two ends differ: a record behind too many zeros is reported as damaged, but when the last
  // byte is not zero there is no padding to look through, and the file counts as no archive.
  const Case cases[] = {
      {"a byte more than 1 MB of zeros",
       [](Bytes& bytes) { bytes.resize(bytes.size() + maximum_zero_padding_bytes + 1, 0); },
       ArchiveProblem::damaged},
      {"100 KB of zeros, then a byte that is not",
       [](Bytes& bytes) {
         bytes.resize(bytes.size() + (100 << 10), 0);
         bytes.push_back('x');
       },
       ArchiveProblem::not_an_archive},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    BuiltArchive built = build_archive(shape());
    test_case.bend(built.bytes);
    const auto found = locate(built.bytes);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().problem, test_case.expected);
  }
  // A file of nothing but zeros is read no further than the padding looked through.
  const Bytes zeros(3 * maximum_zero_padding_bytes, 0);
  ReadCount count;
  const auto found = locate(zeros, 0, &count);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().problem, ArchiveProblem::not_an_archive);
  // The file is three times as long as the padding limit, so a search that read all of it would go
  // well over this bound.
  EXPECT_LE(count.bytes, maximum_zero_padding_bytes + 3 * (end_record_size_bytes + 65535));
}

TEST(EndRecordSearch, ReadsAnOrdinaryArchiveOnceAndNoMoreThanItsReach) {
  // Each far longer than the reach, with the first entry's data.
  const std::string data(200000, 'd');
  // Even with 40000 bytes of comment and the ZIP64 records, the directory and the records after it
  // fit in the last 65557 bytes, so one read is enough to check them all.
  for (const ArchiveShape& ordinary :
       {ArchiveShape{"", 0, Layout::plain, 2, data},
        ArchiveShape{"a comment", 0, Layout::plain, 2, data},
        ArchiveShape{std::string(40000, 'c'), 0, Layout::zip64, 2, data}}) {
    const BuiltArchive built = build_archive(ordinary);
    ReadCount count;
    const auto found = locate(built.bytes, 0, &count);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(count.reads, 1);
    // The size of the read is fixed at 22 + 65535 bytes and does not depend on how long the
    // comment turns out to be.
    EXPECT_EQ(count.bytes, end_record_size_bytes + maximum_comment_length_bytes);
  }
}

// A failed read must not pass for a file that is no archive, and the error number has to reach the
// caller unchanged.
TEST(EndRecordSearch, ReportsAFailedRead) {
  const auto found = locate(build_archive({}).bytes, EIO);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().problem, ArchiveProblem::unreadable);
  EXPECT_EQ(found.error().read_error.error, EIO);
}

TEST(EndRecordSearch, RecognisesTheSignatureInAComment) {
  // The signature takes up the last four bytes, which a scan that stops too early would miss.
  EXPECT_TRUE(holds_end_record_signature(pkzip_test::bytes_of("abcPK\x05\x06")));
  // Near misses: a wrong fourth byte, a wrong third byte, and a "PK" cut off by the end.
  EXPECT_FALSE(holds_end_record_signature(pkzip_test::bytes_of("PK\x05\x07 PK\x06\x06 PK")));
}

}  // namespace
}  // namespace quillmark::archiver
