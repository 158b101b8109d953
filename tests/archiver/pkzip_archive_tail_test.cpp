// Reading an archive's end without changing it: the comment and everything after it, from
// archives the host's tools made, under a shared lock, and nothing but a regular file opened.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <functional>
#include <string>
#include <vector>

#include "archiver/archive_tail.h"
#include "pkzip_fixtures/pkzip_archives.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace quillmark::archiver {
namespace {

using pkzip_test::Bytes;

/// The host's calls, noting every reopen (the only way a file is opened for reading) and
/// every lock asked for, and able to act just after the first lock attempt fails.
class NotingCalls final : public platform::HostCalls {
 public:
  // Noted before the real call is made, so an attempt to open that fails is counted as well.
  std::vector<int> reopen_flags;
  std::vector<int> lock_operations;
  std::function<void()> after_busy_lock;

  platform::HostResult<int> reopen(int path_descriptor, int flags) override {
    reopen_flags.push_back(flags);
    return HostCalls::reopen(path_descriptor, flags);
  }
  platform::HostResult<> lock_descriptor(int descriptor, int operation) override {
    lock_operations.push_back(operation);
    auto result = HostCalls::lock_descriptor(descriptor, operation);
    // The member is emptied before the function runs, so it acts on the first failed lock only,
    // however often the caller tries again. The failure is still returned, so the caller has to
    // ask once more to get the lock.
    if (!result && after_busy_lock) std::exchange(after_busy_lock, {})();
    return result;
  }
};

/// The comment as Python's zipfile reads it, independently of the archiver's search.
Bytes comment_by_python(const std::filesystem::path& path) {
  // Hexadecimal lets a comment with line breaks or bytes that are no text come through Python's
  // printed output unchanged.
  const auto result = pkzip_test::run_python(
      "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).comment.hex())", {path.string()});
  if (result.exit_status != 0) throw std::runtime_error("python cannot read " + path.string());
  Bytes comment;
  // Two digits make one byte, and the bound leaves out the line break that print adds: "6162\n"
  // has 5 characters, so indexes 0 and 2 are read and 4 is not. An empty comment prints only the
  // line break and gives no bytes.
  for (std::size_t index = 0; index + 1 < result.output.size(); index += 2) {
    comment.push_back(static_cast<std::uint8_t>(std::stoi(result.output.substr(index, 2), 0, 16)));
  }
  return comment;
}

TEST(ArchiveTail, ReadsTheCommentAndEveryByteAfterItChangingNothing) {
  struct Case {
    const char* fixture;
    std::size_t zero_padding;
  };
  const Case cases[] = {
      {"zip_plain", 0},
      {"zip_with_comment", 0},
      {"python_deflated", 0},
      {"python_force_zip64", 0},
      {"zip_forced_zip64", 0},
      {"self_extractor_prepended", 0},
      {"self_extractor_adjusted", 0},
      {"zip_with_comment", 4096},
      {"python_force_zip64", 333},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(std::string(test_case.fixture) + " with " +
                 std::to_string(test_case.zero_padding) + " zeros after it");
    const pkzip_test::TemporaryDirectory directory;
    const std::filesystem::path path = directory / "a.zip";
    std::filesystem::copy_file(pkzip_test::archive_fixture(test_case.fixture), path);
    // Read before the zeros are added, so the expected comment does not depend on how Python
    // treats padding.
    const Bytes comment = comment_by_python(path);
    Bytes bytes = pkzip_test::read_file(path);
    bytes.resize(bytes.size() + test_case.zero_padding, 0);
    pkzip_test::write_file(path, bytes);
    // Comes after the last write and after Python's read, since either may move the file's times.
    // The status taken next is the one the archive must still have at the end.
    pkzip_test::set_old_times(path);
    const struct stat before = pkzip_test::status_of(path);

    const auto tail = read_archive_tail(platform::host_calls(), path.string());
    ASSERT_TRUE(tail) << tail.error().reason;
    // The stated length leaves the padding out while comment_and_after includes it: with 4096
    // zeros added, the bytes are 4096 longer than comment_length.
    EXPECT_EQ(tail->comment_length, comment.size());
    Bytes expected = comment;
    expected.resize(comment.size() + test_case.zero_padding, 0);
    EXPECT_TRUE(tail->comment_and_after == expected);
    EXPECT_EQ(tail->status.st_ino, before.st_ino);
    EXPECT_EQ(tail->status.st_size, before.st_size);

    // Taken before the file is read again below, because that read could itself change the access
    // time being compared.
    const struct stat after = pkzip_test::status_of(path);
    EXPECT_TRUE(pkzip_test::same_time(after.st_atim, before.st_atim));
    EXPECT_TRUE(pkzip_test::same_time(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(pkzip_test::read_file(path) == bytes);
  }
}

// The record states 100 bytes of comment but only 40 follow it. The read must succeed with those
// 40 and not fail or make up the rest.
TEST(ArchiveTail, AFileEndingInsideItsStatedCommentGivesWhatThereIs) {
  // What a write of a longer comment cut short by the end of the file would leave.
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path path = directory / "a.zip";
  Bytes bytes = pkzip_test::read_file(pkzip_test::archive_fixture("zip_plain"));
  bytes[bytes.size() - 2] = 100;  // the plain archive ends in its comment length, 0
  const Bytes present(40, 'c');
  bytes.insert(bytes.end(), present.begin(), present.end());
  pkzip_test::write_file(path, bytes);
  const auto tail = read_archive_tail(platform::host_calls(), path.string());
  ASSERT_TRUE(tail) << tail.error().reason;
  // The length is the one the record states, not the number of bytes found, so a caller must not
  // use it to index comment_and_after.
  EXPECT_EQ(tail->comment_length, 100);
  EXPECT_TRUE(tail->comment_and_after == present);
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so the kind of
// file has to be known before it is opened for reading. The noted reopens show that this order is
// kept.
TEST(ArchiveTail, RefusesWhatIsNoArchiveInTheArchiversWordsOpeningNoDeviceOrFifo) {
  const pkzip_test::TemporaryDirectory directory;
  pkzip_test::write_file(directory / "text.zip", pkzip_test::bytes_of("just text\r\n"));
  std::filesystem::create_directory(directory / "folder.zip");
  ASSERT_EQ(::mkfifo((directory / "fifo.zip").c_str(), 0666), 0);
  struct Case {
    std::string path;
    const char* reason;
    // True only for text.zip, whose contents must be read before it can be refused; the others
    // have to be refused without a reopen.
    bool reaches_a_regular_file;
  };
  // A path that goes through text.zip as if it were a directory gets the same words as a name that
  // does not exist.
  const Case cases[] = {
      {(directory / "text.zip").string(), "not a ZIP archive", true},
      {(directory / "none.zip").string(), "not found", false},
      {(directory / "text.zip" / "inside.zip").string(), "not found", false},
      {(directory / "folder.zip").string(), "a directory, not a ZIP archive", false},
      {(directory / "fifo.zip").string(), "not a regular file, so not a ZIP archive", false},
      {"/dev/null", "not a regular file, so not a ZIP archive", false},
      {"/dev/zero", "not a regular file, so not a ZIP archive", false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.path);
    NotingCalls calls;
    const auto tail = read_archive_tail(calls, test_case.path);
    ASSERT_FALSE(tail);
    EXPECT_EQ(tail.error().reason, test_case.reason);
    EXPECT_EQ(calls.reopen_flags.empty(), !test_case.reaches_a_regular_file)
        << "opened something that is no regular file";
    // Only the access mode is compared, so other open flags may be added freely. For the cases
    // that must not reopen anything the loop has nothing to check.
    for (const int flags : calls.reopen_flags) EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  }
}

TEST(ArchiveTail, WaitsUnderASharedLockForAnotherProgramsChangeToEnd) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path path = directory / "a.zip";
  std::filesystem::copy_file(pkzip_test::archive_fixture("zip_with_comment"), path);
  pkzip_test::LockHeldElsewhere holder(path);
  NotingCalls calls;
  // The other program lets go once the read has found its lock held.
  calls.after_busy_lock = [&] { holder.release(); };
  const auto tail = read_archive_tail(calls, path.string());
  ASSERT_TRUE(tail) << tail.error().reason;
  EXPECT_TRUE(tail->comment_and_after == comment_by_python(path));
  // At least one attempt that finds the lock held and one after the release; a single entry would
  // mean that the held lock was ignored.
  ASSERT_GE(calls.lock_operations.size(), 2u);
  // Each attempt must be non-blocking: a blocking one would wait inside the call, after_busy_lock
  // would not run, and the holder would not let go. Shared is enough for reading and keeps no
  // other reader out.
  for (const int operation : calls.lock_operations) EXPECT_EQ(operation, LOCK_SH | LOCK_NB);
}

}  // namespace
}  // namespace quillmark::archiver
