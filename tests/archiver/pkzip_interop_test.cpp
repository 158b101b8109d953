// The archiver against the host's own ZIP readers: after each change of comment, Info-ZIP
// unzip and zipinfo, Python's zipfile and 7z must still read every entry and see exactly
// the new comment, and the archive must be the same up to its comment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pkzip_fixtures/pkzip_archives.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace {

using pkzip_test::Bytes;

// The two archives of 65536 entries take the short list of comments, the others the full one.
enum class Steps { full, few };

/// An archive maker, and what the readers say of its untouched archive (exit statuses): an
/// empty archive and one with unadjusted prepended bytes draw warnings from some of them.
struct Maker {
  // Serves both as the fixture's name and as the suffix of the test's name, so it must be unique
  // and hold just letters, digits and underscores.
  const char* name;
  int unzip_status;
  int zipinfo_status;
  int sevenzip_status;
  Steps steps;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const Maker& maker, std::ostream* stream) {
  *stream << maker.name;
}

// Holds each byte from 128 to 255 once, so a reader or archiver that recodes or strips high bytes
// is caught. With 34 bytes of text before and CR LF after, it is 164 bytes long.
Bytes high_bytes_comment() {
  Bytes comment = pkzip_test::bytes_of("QUILLMARK test comment\r\nline two: ");
  for (int byte = 128; byte < 256; ++byte) comment.push_back(static_cast<std::uint8_t>(byte));
  comment.push_back('\r'), comment.push_back('\n');
  return comment;
}

// Each pass adds 68 characters and CR LF, 70 bytes, so the loop ends after 858 lines with 60060
// bytes, still below the 65535 that the 16-bit length field can state.
Bytes long_comment() {
  Bytes comment;
  while (comment.size() < 60000) {
    const std::size_t line = comment.size() / 70;
    for (std::size_t column = 0; column < 68; ++column) {
      // Even lines cycle through a to z and odd ones through 0xB0 to 0xEF, so neighbouring lines
      // differ and a shifted or repeated block would show.
      comment.push_back(
          static_cast<std::uint8_t>(line % 2 ? 0xB0 + column % 0x40 : 'a' + column % 26));
    }
    comment.push_back('\r'), comment.push_back('\n');
  }
  return comment;
}

// The order matters, because each comment replaces the one before it in the same archive. The full
// list goes from 164 bytes to 60060, then to 7, to none and to 24, and so covers growing,
// shrinking, emptying and starting from nothing.
std::vector<Bytes> comment_steps(Steps steps) {
  if (steps == Steps::few) return {long_comment(), {}, high_bytes_comment()};
  return {high_bytes_comment(),
          long_comment(),
          pkzip_test::bytes_of("short\r\n"),
          {},
          pkzip_test::bytes_of("grown again from nothing")};
}

/// What unzip -z prints: the comment with CR LF as LF, ending with a newline.
std::string unzip_comment_output(const std::string& path, const Bytes& comment) {
  std::string text;
  for (std::size_t index = 0; index < comment.size(); ++index) {
    // Drops a CR just when an LF follows it: "a\r\nb" becomes "a\nb", and a lone CR stays.
    if (comment[index] == '\r' && index + 1 < comment.size() && comment[index + 1] == '\n')
      continue;
    text.push_back(static_cast<char>(comment[index]));
  }
  // An empty comment gets no newline of its own, so the "Archive:" line is then the whole output.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return "Archive:  " + path + "\n" + text;
}

/// The DOS path of a host path on drive C:, upper case, as the main program would give it.
std::string dos_path_of(const std::filesystem::path& path) {
  std::string dos = "C:" + path.string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  std::transform(dos.begin(), dos.end(), dos.begin(), [](char c) { return char(std::toupper(c)); });
  return dos;
}

// The -1 matches no status the tests expect, so a field left unfilled fails its check.
struct ReaderVerdicts {
  int unzip = -1;
  int zipinfo = -1;
  int sevenzip = -1;
  std::string python;  // what the check script printed, the entry count when all is well
};

// Just the Python script is given the comment, in hex so that NUL and high bytes survive as a
// program argument; the other three tools are judged by exit status alone.
ReaderVerdicts read_with_every_tool(const std::filesystem::path& path, const Bytes& comment) {
  ReaderVerdicts verdicts;
  verdicts.unzip = pkzip_test::run_process({"unzip", "-tqq", path.string()}).exit_status;
  verdicts.zipinfo = pkzip_test::run_process({"zipinfo", "-1", path.string()}).exit_status;
  verdicts.sevenzip = pkzip_test::run_process({"7z", "t", path.string()}).exit_status;
  const auto python = pkzip_test::run_python(pkzip_test::python_check_script,
                                             {path.string(), pkzip_test::hex_of(comment)});
  // The suffix keeps a script that printed the right count and then failed from comparing equal to
  // that count.
  verdicts.python = python.output + (python.exit_status == 0 ? "" : " (failed)");
  return verdicts;
}

class ArchiverInterop : public testing::TestWithParam<Maker> {
 protected:
  // A skip in SetUp also keeps the test body from running, so a host without one of the tools
  // reports a skip, not a failure.
  void SetUp() override {
    for (const char* tool : {"zip", "unzip", "zipinfo", "7z", "python3"}) {
      if (!pkzip_test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }
};

TEST_P(ArchiverInterop, EveryReaderSeesTheNewCommentAndTheSameEntries) {
  const Maker& maker = GetParam();
  const std::filesystem::path fixture = pkzip_test::archive_fixture(maker.name);
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path archive = directory / "archive.zip";
  // Works on a copy, so the fixture keeps its original comment and bytes.
  std::filesystem::copy_file(fixture, archive);
  // The times are set before they are recorded, and to old ones, so that a write which fails to
  // restore them gives a visibly different time.
  pkzip_test::set_old_times(archive);
  const struct stat before = pkzip_test::status_of(archive);
  const Bytes original = pkzip_test::read_file(archive);

  // Python reads the old comment's length and the entry count before any change; the first locates
  // the length field, the second is the count expected after each run.
  const auto described = pkzip_test::run_python(
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
      "print(len(z.comment), len(z.namelist()))",
      {archive.string()});
  std::size_t old_comment_length = 0;
  std::string entry_count;
  std::istringstream(described.output) >> old_comment_length >> entry_count;
  // A failed script could leave the length at 0 and the count empty, so the test stops before it
  // uses either.
  ASSERT_EQ(described.exit_status, 0);
  // The number of bytes ahead of the comment-length field, which each run must leave as they were.
  const std::size_t unchanging = pkzip_test::length_field_offset(original, old_comment_length);

  // Confirms the statuses listed for this maker before the archiver runs, so a later difference
  // comes from the change of comment. The Python verdict is not looked at here, since the archive
  // may still hold its own comment.
  const ReaderVerdicts untouched = read_with_every_tool(archive, {});
  ASSERT_EQ(untouched.unzip, maker.unzip_status);
  ASSERT_EQ(untouched.zipinfo, maker.zipinfo_status);
  ASSERT_EQ(untouched.sevenzip, maker.sevenzip_status);
  // The readers have just opened the archive and may have moved its access time away from the one
  // in `before`.
  pkzip_test::set_old_times(archive);

  for (const Bytes& comment : comment_steps(maker.steps)) {
    SCOPED_TRACE("comment of " + std::to_string(comment.size()) + " bytes");
    const auto run = pkzip_test::run_pkzip({"-k", "-z", dos_path_of(archive)}, comment);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output, "");

    // Taken before the test reads the file itself, as that read could change the access time being
    // checked.
    const struct stat after = pkzip_test::status_of(archive);
    EXPECT_TRUE(pkzip_test::same_time(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(pkzip_test::same_time(after.st_atim, before.st_atim));
    const Bytes now = pkzip_test::read_file(archive);
    // The 2 is the length field. An exact size also shows that nothing of a longer old comment
    // remains, as when 60060 bytes give way to 7. It must hold before the comparison below, which
    // reads `unchanging` bytes of `now`.
    ASSERT_EQ(now.size(), unchanging + 2 + comment.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + long(unchanging), now.begin()))
        << "the entries or the central directory changed";

    const ReaderVerdicts verdicts = read_with_every_tool(archive, comment);
    EXPECT_EQ(verdicts.unzip, maker.unzip_status);
    EXPECT_EQ(verdicts.zipinfo, maker.zipinfo_status);
    EXPECT_EQ(verdicts.sevenzip, maker.sevenzip_status);
    EXPECT_EQ(verdicts.python, entry_count + "\n");
    const auto shown = pkzip_test::run_process({"unzip", "-z", archive.string()});
    EXPECT_EQ(shown.output, unzip_comment_output(archive.string(), comment));
    pkzip_test::set_old_times(archive);  // the readers may have touched the access time
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, ArchiverInterop,
                         testing::Values(Maker{"zip_plain", 0, 0, 0, Steps::full},
                                         Maker{"zip_with_comment", 0, 0, 0, Steps::full},
                                         Maker{"zip_forced_zip64", 0, 0, 0, Steps::full},
                                         Maker{"python_deflated", 0, 0, 0, Steps::full},
                                         Maker{"python_force_zip64", 0, 0, 0, Steps::full},
                                         Maker{"python_empty", 1, 1, 0, Steps::full},
                                         Maker{"self_extractor_adjusted", 0, 0, 0, Steps::full},
                                         Maker{"self_extractor_prepended", 1, 1, 2, Steps::full},
                                         Maker{"python_65536_entries", 0, 0, 0, Steps::few},
                                         Maker{"python_65536_prepended", 1, 1, 2, Steps::few}),
                         [](const testing::TestParamInfo<Maker>& maker) {
                           return std::string(maker.param.name);
                         });

// The padding lies after the end record and belongs to no comment, so the archiver has to find the
// record behind it and cut the zeros off.
TEST(ArchiverInteropPadded, BsdtarsZeroPaddedOutputGetsItsCommentAndLosesThePadding) {
  for (const char* tool : {"bsdtar", "unzip", "7z", "python3"}) {
    if (!pkzip_test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const pkzip_test::TemporaryDirectory directory;
  pkzip_test::make_source_tree(directory / "tree");
  // Written to a pipe, bsdtar pads its output with zeros to a whole 10240-byte block.
  const auto made = pkzip_test::run_process(
      {"bsdtar", "--format", "zip", "-cf", "-", "readme.txt", "data", "empty.txt"},
      {{}, directory / "tree", {}});
  ASSERT_EQ(made.exit_status, 0);
  const Bytes padded(made.output.begin(), made.output.end());
  // Checks that the output really was padded to whole blocks; the later check on `length_field`
  // makes sure some padding follows the record.
  ASSERT_EQ(padded.size() % 10240, 0u);
  const std::filesystem::path archive = directory / "padded.zip";
  pkzip_test::write_file(archive, padded);
  const std::string signature("PK\x05\x06", 4);
  // The search from the back finds the end record, since the zeros after it cannot contain its
  // signature.
  const std::size_t record = made.output.rfind(signature);
  ASSERT_NE(record, std::string::npos);
  // The end record is 22 bytes long without a comment, and its last two, at offset 20, are the
  // comment length.
  const std::size_t length_field = record + 20;
  ASSERT_LT(length_field + 2, padded.size()) << "no padding to test";

  // The first comment meets the padding; the second meets an archive already cut to size and
  // replaces an ordinary comment.
  for (const Bytes& comment : {high_bytes_comment(), pkzip_test::bytes_of("second")}) {
    SCOPED_TRACE("comment of " + std::to_string(comment.size()) + " bytes");
    const auto run = pkzip_test::run_pkzip({"-k", "-z", "PADDED.ZIP"}, comment, directory.path());
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const Bytes now = pkzip_test::read_file(archive);
    ASSERT_EQ(now.size(), length_field + 2 + comment.size());
    EXPECT_TRUE(std::equal(padded.begin(), padded.begin() + long(length_field), now.begin()));
    EXPECT_TRUE(std::equal(comment.begin(), comment.end(), now.begin() + long(length_field) + 2));
    const ReaderVerdicts verdicts = read_with_every_tool(archive, comment);
    EXPECT_EQ(verdicts.unzip, 0);
    EXPECT_EQ(verdicts.sevenzip, 0);
    EXPECT_EQ(verdicts.python, "4\n");  // the two files, the directory and the empty file
  }
}

/// Bytes that follow an archive's comment-length field: the old comment, then whatever
/// lies after it.
struct OldEnd {
  const char* name;
  // A function rather than plain bytes, so that a case can build its comment from the archive it
  // will be put in.
  std::function<Bytes(const Bytes& before_length)> comment;
  // Added after the comment and not counted in its stated length.
  std::size_t trailing_zero_bytes;
};

// Lower-case letters alone can form neither an end record's signature nor a zero byte, so the
// comment cannot be mistaken for a record or for the padding after it.
Bytes plain_text_comment(std::size_t length) {
  Bytes comment;
  while (comment.size() < length)
    comment.push_back(static_cast<std::uint8_t>('a' + comment.size() % 26));
  return comment;
}

TEST(ArchiverInteropOldEnds, RecordsInTheOldCommentAndZeroPaddingLoseNoByteOfTheArchive) {
  for (const char* tool : {"unzip", "7z", "python3", "bsdtar"}) {
    if (!pkzip_test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // Optional, unlike the tools above: without it just the last comparison is left out.
  const bool have_zipcmp = pkzip_test::have_program("zipcmp");
  const std::filesystem::path fixture = pkzip_test::archive_fixture("zip_plain");
  Bytes before_length = pkzip_test::read_file(fixture);
  before_length.resize(before_length.size() - 2);  // the plain archive has no comment
  const auto described = pkzip_test::run_python(
      "import sys, zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).namelist()))",
      {fixture.string()});
  ASSERT_EQ(described.exit_status, 0);

  // The first two cases put a second signature nearer the end of the file than the real record. In
  // the third the real record starts 22 + 65535 + 2150 = 67707 bytes from the end, beyond the
  // 65557 that are enough when nothing follows the comment.
  const OldEnd old_ends[] = {
      {"abc, an empty archive's end record, xyz",
       [](const Bytes&) {
         Bytes comment = pkzip_test::bytes_of("abcPK\x05\x06");
         // The four signature bytes and 18 zeros make a complete 22-byte record of an archive
         // without entries; with "abc" and "xyz" the comment has 28 bytes.
         comment.resize(comment.size() + 18, 0);
         const Bytes tail = pkzip_test::bytes_of("xyz");
         comment.insert(comment.end(), tail.begin(), tail.end());
         return comment;
       },
       0},
      {"a copy of the archive's own end record",
       [](const Bytes& before) {
         // The record's first 20 bytes end what precedes the length; its length is 22.
         Bytes comment(before.end() - 20, before.end());
         // The real record's 22 covers this copy exactly, up to the end of the file. The copy also
         // states 22, but nothing follows it, so its comment would run past the end.
         comment.push_back(22), comment.push_back(0);
         return comment;
       },
       0},
      {"the longest comment, then 2150 zero bytes",
       [](const Bytes&) { return plain_text_comment(65535); }, 2150},
      {"no comment, then 100 KB of zero bytes", [](const Bytes&) { return Bytes{}; }, 100 << 10},
  };
  for (const OldEnd& old_end : old_ends) {
    SCOPED_TRACE(old_end.name);
    const pkzip_test::TemporaryDirectory directory;
    const std::filesystem::path archive = directory / "a.zip";
    const Bytes old_comment = old_end.comment(before_length);
    Bytes bytes = pkzip_test::with_comment(before_length, old_comment);
    bytes.resize(bytes.size() + old_end.trailing_zero_bytes, 0);
    pkzip_test::write_file(archive, bytes);

    const Bytes comment = high_bytes_comment();
    const auto run = pkzip_test::run_pkzip({"-k", "-z", "A.ZIP"}, comment, directory.path());
    ASSERT_EQ(run.exit_status, 0) << run.output;
    // The expected file does not depend on the old end, so any byte left from the old comment or
    // padding, or lost from the archive, makes the comparison fail.
    const Bytes expected = pkzip_test::with_comment(before_length, comment);
    EXPECT_TRUE(pkzip_test::read_file(archive) == expected)
        << "the archive is not itself up to its comment, then the new comment";

    const ReaderVerdicts verdicts = read_with_every_tool(archive, comment);
    EXPECT_EQ(verdicts.unzip, 0);
    EXPECT_EQ(verdicts.sevenzip, 0);
    EXPECT_EQ(verdicts.python, described.output);
    const auto listed = pkzip_test::run_process({"bsdtar", "-tf", archive.string()});
    EXPECT_EQ(listed.exit_status, 0);
    // bsdtar prints one line for each entry, and stol stops at the newline that ends Python's
    // count.
    EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'),
              std::stol(described.output));
    if (have_zipcmp) {
      // libzip's own search, which weighs every end record it finds.
      EXPECT_EQ(pkzip_test::run_process({"zipcmp", fixture.string(), archive.string()}).exit_status,
                0);
    }
  }
}

}  // namespace
