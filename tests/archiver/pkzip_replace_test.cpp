// The replacement's writes, seen through the file-call seam: their order and shape, what an
// interruption after each one leaves, that a failed write leaves the archive as it was, and
// what an expected archive, bytes after the comment and a check alone make of them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive_tail.h"
#include "archiver/archiver.h"
#include "archiver/comment_replacer.h"
#include "host/byte_stream.h"
#include "pkzip_fixtures/pkzip_test_tools.h"
#include "support/host_files.h"

namespace quillmark::archiver {
namespace {

using pkzip_test::Bytes;

// `reserve` keeps the size (fallocate); `grow` is the fallback that extends the file.
enum class WriteKind { reserve, grow, pwrite, ftruncate, futimens };

struct WriteCall {
  WriteKind kind;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// The host's calls, logging every write (anything that changes the file or its times) and
/// able to fail one chosen write, make one chosen pwrite take nothing, or act as if the
/// process died after a number of writes: every later call then fails without effect.
class ScriptedFileCalls final : public platform::HostCalls {
 public:
  void fail_write(int number, int error) {
    failing_write_ = number;
    failing_error_ = error;
  }
  void write_nothing_at(int number) { empty_write_ = number; }
  void interrupt_after(int writes) { interrupt_after_ = writes; }
  /// The file system cannot reserve space without growing the file.
  void lack_keep_size() { keep_size_supported_ = false; }
  const std::vector<WriteCall>& writes() const { return writes_; }
  /// Opens `path` whatever name is asked for, as if the name had been swapped since.
  void open_instead(std::string path) { open_instead_ = std::move(path); }
  /// The flags of every open, in order, and of every reopen of an open name.
  const std::vector<int>& open_flags() const { return open_flags_; }
  const std::vector<int>& reopen_flags() const { return reopen_flags_; }
  /// Runs `action` just before the lock is taken, as another program might act then.
  void before_lock(std::function<void()> action) { before_lock_ = std::move(action); }
  /// How many reads of the file were made.
  int reads() const { return reads_; }
  /// Every reopen fails with `error`, as it does where /proc is not mounted.
  void fail_reopen(int error) { reopen_error_ = error; }

  platform::HostResult<int> open_file(const char* path, int flags, unsigned mode) override {
    if (dead()) return refuse("open");
    open_flags_.push_back(flags);
    return HostCalls::open_file(open_instead_.empty() ? path : open_instead_.c_str(), flags, mode);
  }
  platform::HostResult<int> reopen(int path_descriptor, int flags) override {
    if (dead()) return refuse("open");
    reopen_flags_.push_back(flags);
    if (reopen_error_ != 0) return platform::HostError{"open /proc/self/fd", reopen_error_};
    return HostCalls::reopen(path_descriptor, flags);
  }
  platform::HostResult<> lock_descriptor(int descriptor, int operation) override {
    if (before_lock_) std::exchange(before_lock_, {})();
    return HostCalls::lock_descriptor(descriptor, operation);
  }
  platform::HostResult<struct stat> descriptor_status(int descriptor) override {
    if (dead()) return refuse("fstat");
    return HostCalls::descriptor_status(descriptor);
  }
  platform::HostResult<std::size_t> read_file_at(int descriptor, void* buffer, std::size_t count,
                                                 std::uint64_t offset) override {
    if (dead()) return refuse("pread");
    ++reads_;
    return HostCalls::read_file_at(descriptor, buffer, count, offset);
  }
  platform::HostResult<std::size_t> write_file_at(int descriptor, const void* buffer,
                                                  std::size_t count,
                                                  std::uint64_t offset) override {
    if (auto refusal = admit("pwrite", {WriteKind::pwrite, offset, count})) return *refusal;
    if (int(writes_.size()) == empty_write_) return std::size_t{0};
    return HostCalls::write_file_at(descriptor, buffer, count, offset);
  }
  platform::HostResult<> reserve_keeping_size(int descriptor, std::uint64_t offset,
                                              std::uint64_t length) override {
    if (!keep_size_supported_) return platform::HostError{"fallocate", EOPNOTSUPP};
    if (auto refusal = admit("fallocate", {WriteKind::reserve, offset, length})) return *refusal;
    return HostCalls::reserve_keeping_size(descriptor, offset, length);
  }
  platform::HostResult<> reserve(int descriptor, std::uint64_t offset,
                                 std::uint64_t length) override {
    if (auto refusal = admit("posix_fallocate", {WriteKind::grow, offset, length})) return *refusal;
    return HostCalls::reserve(descriptor, offset, length);
  }
  platform::HostResult<> truncate(int descriptor, std::uint64_t length) override {
    if (auto refusal = admit("ftruncate", {WriteKind::ftruncate, length, 0})) return *refusal;
    return HostCalls::truncate(descriptor, length);
  }
  platform::HostResult<> set_times(int descriptor, const timespec (&times)[2]) override {
    if (auto refusal = admit("futimens", {WriteKind::futimens, 0, 0})) return *refusal;
    return HostCalls::set_times(descriptor, times);
  }

 private:
  bool dead() const { return interrupt_after_ >= 0 && int(writes_.size()) >= interrupt_after_; }
  static platform::HostError refuse(std::string_view call) { return {call, EIO}; }
  // Logs a write; its error when it is to fail.
  std::optional<platform::HostError> admit(std::string_view call, const WriteCall& write) {
    if (dead()) return refuse(call);
    writes_.push_back(write);
    if (int(writes_.size()) == failing_write_) return platform::HostError{call, failing_error_};
    return std::nullopt;
  }

  std::vector<WriteCall> writes_;
  int failing_write_ = 0;
  int failing_error_ = 0;
  int empty_write_ = 0;
  int interrupt_after_ = -1;
  bool keep_size_supported_ = true;
  std::vector<int> open_flags_;
  std::vector<int> reopen_flags_;
  std::function<void()> before_lock_;
  int reads_ = 0;
  int reopen_error_ = 0;
  std::string open_instead_;
};

constexpr const char* make_archive_script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    archive.writestr('text.txt', 'some text\n' * 500)
    archive.writestr('dir/binary.bin', bytes(range(256)) * 40)
    archive.comment = bytes.fromhex(sys.argv[2])
)";

/// A test archive with a given old comment, its times set in the past.
struct ArchiveUnderTest {
  pkzip_test::TemporaryDirectory directory;
  std::filesystem::path path = directory / "a.zip";
  Bytes original;
  struct stat original_status {};

  explicit ArchiveUnderTest(const Bytes& old_comment) : original(made_archive(old_comment)) {
    pkzip_test::write_file(path, original);
    pkzip_test::set_old_times(path);
    original_status = pkzip_test::status_of(path);
  }

  /// Python makes each archive once; later uses copy it.
  static const Bytes& made_archive(const Bytes& old_comment) {
    static std::map<Bytes, Bytes> made;
    if (const auto found = made.find(old_comment); found != made.end()) return found->second;
    const pkzip_test::TemporaryDirectory scratch;
    const auto result = pkzip_test::run_python(
        make_archive_script, {(scratch / "a.zip").string(), pkzip_test::hex_of(old_comment)});
    if (result.exit_status != 0) throw std::runtime_error("python could not make the archive");
    return made[old_comment] = pkzip_test::read_file(scratch / "a.zip");
  }

  ReplaceOutcome replace(platform::HostCalls& calls, const Bytes& comment) const {
    return replace_comment(calls, replacement_of(path.string(), "A.ZIP", comment));
  }

  void expect_unchanged() const {
    const struct stat now = pkzip_test::status_of(path);
    EXPECT_TRUE(pkzip_test::same_time(now.st_mtim, original_status.st_mtim));
    EXPECT_TRUE(pkzip_test::same_time(now.st_atim, original_status.st_atim));
    EXPECT_EQ(pkzip_test::read_file(path), original);
  }

  void expect_comment(std::size_t old_comment_length, const Bytes& comment) const;

  /// Entries and central directory as they were, and every entry passing its CRC check.
  void expect_entries_intact(std::size_t old_comment_length) const {
    const Bytes now = pkzip_test::read_file(path);
    const std::size_t kept = pkzip_test::length_field_offset(original, old_comment_length);
    ASSERT_GE(now.size(), kept);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + long(kept), now.begin()));
    const auto tested = pkzip_test::run_process({"unzip", "-tqq", path.string()});
    EXPECT_EQ(tested.exit_status, 0) << tested.output;
    const auto python = pkzip_test::run_python(
        "import sys, zipfile\nsys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
        {path.string()});
    EXPECT_EQ(python.exit_status, 0);
  }
};

/// The archive exactly as it was up to its length field, then `comment` and nothing more.
void ArchiveUnderTest::expect_comment(std::size_t old_comment_length, const Bytes& comment) const {
  const Bytes now = pkzip_test::read_file(path);
  const std::size_t kept = pkzip_test::length_field_offset(original, old_comment_length);
  const Bytes expected =
      pkzip_test::with_comment(Bytes(original.begin(), original.begin() + long(kept)), comment);
  EXPECT_TRUE(now == expected) << "sizes " << now.size() << " and " << expected.size();
}

struct SizeCase {
  const char* name;
  std::size_t old_length;
  std::size_t new_length;
  std::vector<WriteKind> expected_writes;
};

Bytes comment_of_length(std::size_t length, char fill) {
  Bytes comment(length, static_cast<std::uint8_t>(fill));
  for (std::size_t index = 1; index < length; index += 40)
    comment[index - 1] = '\r', comment[index] = '\n';
  return comment;
}

const std::vector<SizeCase>& size_cases() {
  static const std::vector<SizeCase> cases = {
      {"grows",
       10,
       3000,
       {WriteKind::reserve, WriteKind::ftruncate, WriteKind::pwrite, WriteKind::futimens}},
      {"shrinks", 3000, 10, {WriteKind::pwrite, WriteKind::ftruncate, WriteKind::futimens}},
      {"becomes empty", 200, 0, {WriteKind::pwrite, WriteKind::ftruncate, WriteKind::futimens}},
      {"keeps its length", 64, 64, {WriteKind::pwrite, WriteKind::futimens}},
      {"from none to the longest",
       0,
       65535,
       {WriteKind::reserve, WriteKind::ftruncate, WriteKind::pwrite, WriteKind::futimens}},
  };
  return cases;
}

TEST(CommentReplacement, ReservesWritesLengthAndCommentAtOnceThenTruncates) {
  for (const SizeCase& test_case : size_cases()) {
    SCOPED_TRACE(test_case.name);
    const ArchiveUnderTest archive(comment_of_length(test_case.old_length, 'o'));
    const Bytes comment = comment_of_length(test_case.new_length, 'n');
    ScriptedFileCalls calls;
    const ReplaceOutcome outcome = archive.replace(calls, comment);
    ASSERT_EQ(outcome.status, ReplaceStatus::replaced) << outcome.message;

    std::vector<WriteKind> kinds;
    for (const WriteCall& call : calls.writes()) kinds.push_back(call.kind);
    EXPECT_EQ(kinds, test_case.expected_writes);
    const std::size_t length_offset =
        pkzip_test::length_field_offset(archive.original, test_case.old_length);
    const std::size_t new_size = length_offset + 2 + comment.size();
    for (const WriteCall& call : calls.writes()) {
      if (call.kind == WriteKind::reserve) {
        EXPECT_EQ(call.offset, archive.original.size());
        EXPECT_EQ(call.offset + call.length, new_size);
      }
      if (call.kind == WriteKind::pwrite) {
        EXPECT_EQ(call.offset, length_offset);
        EXPECT_EQ(call.length, 2 + comment.size());
      }
      if (call.kind == WriteKind::ftruncate) {
        EXPECT_EQ(call.offset, new_size);
      }
    }

    // The times first: reading the archive below may change its access time.
    const struct stat status = pkzip_test::status_of(archive.path);
    EXPECT_TRUE(pkzip_test::same_time(status.st_mtim, archive.original_status.st_mtim));
    EXPECT_TRUE(pkzip_test::same_time(status.st_atim, archive.original_status.st_atim));
    const Bytes now = pkzip_test::read_file(archive.path);
    ASSERT_EQ(now.size(), new_size);
    EXPECT_EQ(now[length_offset] | (now[length_offset + 1] << 8), int(comment.size()));
    EXPECT_TRUE(std::equal(comment.begin(), comment.end(), now.begin() + long(length_offset) + 2));
    archive.expect_entries_intact(test_case.old_length);
  }
}

TEST(CommentReplacement, InterruptedAfterAnyWriteLeavesWhatTheNextRunRepairs) {
  for (const bool keep_size : {true, false}) {
    for (const SizeCase& test_case : size_cases()) {
      // Only a longer comment reserves space.
      if (!keep_size && test_case.new_length <= test_case.old_length) continue;
      // Growing the file with zeros reserves and sets the size in one call.
      const int write_count = int(test_case.expected_writes.size()) - (keep_size ? 0 : 1);
      for (int writes = 0; writes <= write_count; ++writes) {
        SCOPED_TRACE(std::string(test_case.name) + ", interrupted after " + std::to_string(writes) +
                     " writes" + (keep_size ? "" : ", reserving by growing the file"));
        const ArchiveUnderTest archive(comment_of_length(test_case.old_length, 'o'));
        ScriptedFileCalls calls;
        if (!keep_size) calls.lack_keep_size();
        calls.interrupt_after(writes);
        archive.replace(calls, comment_of_length(test_case.new_length, 'n'));
        EXPECT_EQ(int(calls.writes().size()), writes);
        archive.expect_entries_intact(test_case.old_length);

        // The next run takes whatever was left and puts its own comment in place.
        const Bytes next = comment_of_length(test_case.new_length / 2 + 7, 'x');
        ScriptedFileCalls next_calls;
        const ReplaceOutcome outcome = archive.replace(next_calls, next);
        ASSERT_EQ(outcome.status, ReplaceStatus::replaced) << outcome.message;
        archive.expect_comment(test_case.old_length, next);
      }
    }
  }
}

TEST(CommentReplacement, WithoutReservationKeepingTheSizeTheFileGrowsFirst) {
  const ArchiveUnderTest archive(comment_of_length(10, 'o'));
  ScriptedFileCalls calls;
  calls.lack_keep_size();
  const Bytes comment = comment_of_length(3000, 'n');
  const ReplaceOutcome outcome = archive.replace(calls, comment);
  ASSERT_EQ(outcome.status, ReplaceStatus::replaced) << outcome.message;
  std::vector<WriteKind> kinds;
  for (const WriteCall& call : calls.writes()) kinds.push_back(call.kind);
  EXPECT_EQ(kinds,
            (std::vector<WriteKind>{WriteKind::grow, WriteKind::pwrite, WriteKind::futimens}));
  archive.expect_comment(10, comment);
  archive.expect_entries_intact(10);
}

TEST(CommentReplacement, AFailedWriteLeavesTheArchiveAsItWas) {
  for (const int error : {ENOSPC, EIO, EFBIG}) {
    for (const SizeCase& test_case : size_cases()) {
      // The last write restores the date after the comment is in place; it is checked below.
      for (int failing = 1; failing < int(test_case.expected_writes.size()); ++failing) {
        SCOPED_TRACE(std::string(test_case.name) + ", write " + std::to_string(failing) +
                     " failing with " + std::strerror(error));
        const ArchiveUnderTest archive(comment_of_length(test_case.old_length, 'o'));
        ScriptedFileCalls calls;
        calls.fail_write(failing, error);
        const ReplaceOutcome outcome =
            archive.replace(calls, comment_of_length(test_case.new_length, 'n'));
        EXPECT_EQ(outcome.status, ReplaceStatus::refused);
        EXPECT_NE(outcome.message.find(std::strerror(error)), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.message.find('\n'), std::string::npos);
        archive.expect_unchanged();
      }
    }
  }
}

TEST(CommentReplacement, NoRoomForALongerCommentWritesNothing) {
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  ScriptedFileCalls calls;
  calls.fail_write(1, ENOSPC);
  const ReplaceOutcome outcome = archive.replace(calls, comment_of_length(5000, 'n'));
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  // The reservation, then only the cut to the old size (which gives back what a failed
  // reservation may have allocated) and the date put back (which it may have stamped).
  std::vector<WriteKind> kinds;
  for (const WriteCall& call : calls.writes()) kinds.push_back(call.kind);
  EXPECT_EQ(kinds, (std::vector<WriteKind>{WriteKind::reserve, WriteKind::ftruncate,
                                           WriteKind::futimens}));
  archive.expect_unchanged();
}

TEST(CommentReplacement, AFailedWriteAfterTheReservationGivesTheSpaceBack) {
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  ScriptedFileCalls calls;
  calls.fail_write(2, ENOSPC);  // the reservation is made, the comment's write fails
  const ReplaceOutcome outcome = archive.replace(calls, comment_of_length(60000, 'n'));
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  archive.expect_unchanged();
  EXPECT_EQ(pkzip_test::status_of(archive.path).st_blocks, archive.original_status.st_blocks);
}

TEST(CommentReplacement, AWriteThatTakesNothingIsNoRoomAndLeavesTheArchiveAsItWas) {
  // Without a check, a pwrite that keeps answering 0 would be retried for ever; here the
  // next pwrite would succeed, so a retry would show as a replaced comment.
  for (const SizeCase& test_case : size_cases()) {
    SCOPED_TRACE(test_case.name);
    const ArchiveUnderTest archive(comment_of_length(test_case.old_length, 'o'));
    ScriptedFileCalls calls;
    const int comment_write = int(std::find(test_case.expected_writes.begin(),
                                            test_case.expected_writes.end(), WriteKind::pwrite) -
                                  test_case.expected_writes.begin()) +
                              1;
    calls.write_nothing_at(comment_write);
    const ReplaceOutcome outcome =
        archive.replace(calls, comment_of_length(test_case.new_length, 'n'));
    EXPECT_EQ(outcome.status, ReplaceStatus::refused);
    EXPECT_EQ(outcome.message, "cannot write the comment of A.ZIP: " +
                                   std::string(std::strerror(ENOSPC)) + "; it was left unchanged");
    // One attempt at the comment, then the old bytes written back over it.
    const std::size_t length_offset =
        pkzip_test::length_field_offset(archive.original, test_case.old_length);
    ASSERT_GT(calls.writes().size(), std::size_t(comment_write));
    EXPECT_EQ(calls.writes()[std::size_t(comment_write) - 1].kind, WriteKind::pwrite);
    std::size_t comment_writes = 0;
    for (const WriteCall& call : calls.writes()) {
      if (call.kind == WriteKind::pwrite && call.length == 2 + test_case.new_length)
        ++comment_writes;
    }
    EXPECT_EQ(comment_writes, test_case.new_length == test_case.old_length ? 2u : 1u);
    EXPECT_EQ(calls.writes().back().kind, WriteKind::futimens);
    EXPECT_EQ(calls.writes()[std::size_t(comment_write) - 1].offset, length_offset);
    archive.expect_unchanged();
  }
}

TEST(CommentReplacement, ADateThatCannotBeKeptIsReportedAfterTheChange) {
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  ScriptedFileCalls calls;
  calls.fail_write(2, EPERM);
  const ReplaceOutcome outcome = archive.replace(calls, pkzip_test::bytes_of("newer"));
  ASSERT_EQ(calls.writes().size(), 2u);
  EXPECT_EQ(calls.writes()[1].kind, WriteKind::futimens);
  EXPECT_EQ(outcome.status, ReplaceStatus::failed);
  EXPECT_NE(outcome.message.find("date"), std::string::npos) << outcome.message;
  archive.expect_entries_intact(5);
}

TEST(CommentReplacement, TakesTheTimeOfTheChangeWithoutKeep) {
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  const ReplaceOutcome outcome =
      replace_comment(platform::host_calls(),
                      replacement_of(archive.path.string(), "A.ZIP", pkzip_test::bytes_of("new"),
                                     TimePolicy::take_time_of_change));
  ASSERT_EQ(outcome.status, ReplaceStatus::replaced);
  EXPECT_GT(pkzip_test::status_of(archive.path).st_mtim.tv_sec,
            archive.original_status.st_mtim.tv_sec + 1000);
}

TEST(CommentReplacement, RefusesACommentWhoseLengthWouldCompleteASignature) {
  // A length of 0x4B50 is written as "PK"; a comment starting 5, 6 would then make the
  // length field the start of a second, false end record.
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  Bytes comment(0x4B50, 'c');
  comment[0] = 5, comment[1] = 6;
  ScriptedFileCalls calls;
  const ReplaceOutcome outcome = archive.replace(calls, comment);
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  EXPECT_NE(outcome.message.find("PK\\5\\6"), std::string::npos) << outcome.message;
  EXPECT_TRUE(calls.writes().empty());
  archive.expect_unchanged();
  comment[1] = 7;  // one byte off, and it is an ordinary comment
  EXPECT_EQ(archive.replace(calls, comment).status, ReplaceStatus::replaced);
}

TEST(CommentReplacement, OpensNothingButTheRegularFileItChecked) {
  // A device is refused from the status of its name's descriptor, which opens nothing:
  // opening one can have effects.
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    ScriptedFileCalls calls;
    const ReplaceOutcome outcome =
        replace_comment(calls, replacement_of(device, "NUL.ZIP", pkzip_test::bytes_of("new")));
    EXPECT_EQ(outcome.status, ReplaceStatus::refused);
    EXPECT_EQ(outcome.message, "NUL.ZIP is not a regular file, so not a ZIP archive");
    for (const int flags : calls.open_flags()) EXPECT_NE(flags & O_PATH, 0) << device;
    EXPECT_TRUE(calls.reopen_flags().empty()) << device << " was opened";
  }

  // A name that reaches another file by the time it is opened: nothing is written to either.
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  const ArchiveUnderTest other(comment_of_length(9, 'p'));
  ScriptedFileCalls calls;
  calls.open_instead(other.path.string());
  const ReplaceOutcome outcome = archive.replace(calls, pkzip_test::bytes_of("new"));
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  EXPECT_EQ(outcome.message,
            "A.ZIP was replaced by another file while it was opened; it was left unchanged");
  ASSERT_FALSE(calls.reopen_flags().empty());
  EXPECT_NE(calls.reopen_flags().front() & O_NONBLOCK, 0);
  EXPECT_TRUE(calls.writes().empty());
  archive.expect_unchanged();
  other.expect_unchanged();
}

TEST(CommentReplacement, AFifoPutInTheArchivesPlaceAfterItsCheckIsNeverOpened) {
  // The name reaches a regular file when it is looked at and a FIFO when it is opened. A
  // reader that has seen no writer yet: once one has come and gone, poll says POLLHUP.
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  const std::filesystem::path fifo = archive.directory / "swapped";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ScriptedFileCalls calls;
  calls.open_instead(fifo.string());
  const ReplaceOutcome outcome = archive.replace(calls, pkzip_test::bytes_of("new"));
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  EXPECT_EQ(outcome.message, "A.ZIP is not a regular file, so not a ZIP archive");
  pollfd watched{reader, POLLIN, 0};
  EXPECT_EQ(::poll(&watched, 1, 0), 0) << "the FIFO was opened";
  ::close(reader);
  archive.expect_unchanged();
}

TEST(CommentReplacement, AFileThatCannotBeReopenedIsRefusedAndNotOpenedByName) {
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  ScriptedFileCalls calls;
  calls.fail_reopen(ENOENT);
  const ReplaceOutcome outcome = archive.replace(calls, pkzip_test::bytes_of("new"));
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  EXPECT_EQ(outcome.message,
            "cannot open A.ZIP: open /proc/self/fd: " + std::string(std::strerror(ENOENT)));
  for (const int flags : calls.open_flags()) EXPECT_NE(flags & O_PATH, 0);
  archive.expect_unchanged();
}

TEST(CommentReplacement, ANamePointedElsewhereBeforeTheLockChangesNeitherFile) {
  // Another program puts a new copy in the archive's place (as a writer that makes the whole
  // file anew does) while this one waits for the lock: a change to the file held would be
  // lost with it, so none is made.
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  const ArchiveUnderTest other(comment_of_length(9, 'p'));
  const std::filesystem::path held = archive.directory / "held.zip";
  std::filesystem::create_hard_link(archive.path, held);
  ScriptedFileCalls calls;
  calls.before_lock([&] { std::filesystem::rename(other.path, archive.path); });
  const ReplaceOutcome outcome = archive.replace(calls, pkzip_test::bytes_of("new"));
  EXPECT_EQ(outcome.status, ReplaceStatus::refused);
  EXPECT_EQ(outcome.message,
            "A.ZIP was replaced by another file while it was opened; it was left unchanged");
  EXPECT_TRUE(calls.writes().empty());
  EXPECT_TRUE(pkzip_test::read_file(held) == archive.original);
  EXPECT_TRUE(pkzip_test::read_file(archive.path) == other.original);
}

TEST(CommentReplacement, ZeroPaddingGoesWithTheOldCommentAndIsCounted) {
  struct Case {
    const char* name;
    std::size_t old_length;
    std::size_t padding_bytes;
    std::size_t new_length;
  };
  const Case cases[] = {
      {"no padding", 5, 0, 40},
      {"the longest comment, then 2150 zeros", 65535, 2150, 100},
      {"100 KB of zeros, a longer comment", 10, 100 << 10, 30000},
      {"1 MB of zeros", 0, 1 << 20, 7},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ArchiveUnderTest archive(comment_of_length(test_case.old_length, 'o'));
    Bytes padded = archive.original;
    padded.resize(padded.size() + test_case.padding_bytes, 0);
    pkzip_test::write_file(archive.path, padded);
    ScriptedFileCalls calls;
    const Bytes comment = comment_of_length(test_case.new_length, 'n');
    const ReplaceOutcome outcome = archive.replace(calls, comment);
    ASSERT_EQ(outcome.status, ReplaceStatus::replaced) << outcome.message;
    EXPECT_EQ(outcome.dropped_trailing_bytes, test_case.padding_bytes);
    archive.expect_comment(test_case.old_length, comment);
    archive.expect_entries_intact(test_case.old_length);
    // An archive without padding is read once; the end of a padded one, a few times.
    if (test_case.padding_bytes == 0) {
      EXPECT_EQ(calls.reads(), 1);
    }
  }
}

TEST(ExpectedArchive, ChangedOnlyWhileItIsTheFileAndHoldsTheCommentExpected) {
  // The old comment, then what the archive's end may hold after it.
  struct Case {
    const char* name;
    bool other_inode;
    Bytes expected_comment;
    std::size_t trailing_zeros;
    std::size_t expected_zeros;  // after the comment
    bool goes_ahead;
  };
  const Bytes held = pkzip_test::bytes_of("the comment the run wrote\r\n");
  const Case cases[] = {
      {"the file, holding the comment", false, held, 0, 0, true},
      {"another file in its place", true, held, 0, 0, false},
      {"another comment", false, pkzip_test::bytes_of("the comment the run wrote\r"), 0, 0, false},
      {"the comment, then zeros", false, held, 512, 0, false},
      {"the comment, then one zero", false, held, 1, 0, false},
      {"the comment, then the zeros expected", false, held, 512, 512, true},
      {"the comment, then fewer zeros than expected", false, held, 511, 512, false},
      {"the comment alone, zeros expected after it", false, held, 0, 1, false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ArchiveUnderTest archive(held);
    const Bytes unpadded = archive.original;
    if (test_case.trailing_zeros > 0) {
      archive.original.resize(archive.original.size() + test_case.trailing_zeros, 0);
      pkzip_test::write_file(archive.path, archive.original);
      pkzip_test::set_old_times(archive.path);
      archive.original_status = pkzip_test::status_of(archive.path);
    }
    const ArchiveUnderTest elsewhere(held);
    const struct stat identity =
        test_case.other_inode ? elsewhere.original_status : archive.original_status;
    const Bytes expected_after(test_case.expected_zeros, 0);
    const ArchiveExpectation expectation{identity.st_dev, identity.st_ino,
                                         test_case.expected_comment, expected_after};
    const Bytes comment = pkzip_test::bytes_of("put back");
    ReplaceRequest request = replacement_of(archive.path.string(), "A.ZIP", comment);
    request.expectation = &expectation;
    ScriptedFileCalls calls;
    const ReplaceOutcome outcome = replace_comment(calls, request);
    if (test_case.goes_ahead) {
      ASSERT_EQ(outcome.status, ReplaceStatus::replaced) << outcome.message;
      // The zeros went with the old comment.
      archive.original = unpadded;
      archive.expect_comment(held.size(), comment);
      continue;
    }
    EXPECT_EQ(outcome.status, ReplaceStatus::refused);
    EXPECT_EQ(outcome.reason,
              test_case.other_inode ? "another file is there now" : "changed since the run");
    EXPECT_NE(outcome.message.find("A.ZIP"), std::string::npos) << outcome.message;
    EXPECT_TRUE(calls.writes().empty());
    archive.expect_unchanged();
  }
}

TEST(AfterTheComment, WrittenWithItInOneWriteAndReadBackAsTheTail) {
  struct Case {
    const char* name;
    std::size_t old_length;
    std::size_t new_length;
    Bytes after;
  };
  const Case cases[] = {
      {"zero padding after a longer comment", 10, 3000, Bytes(4096, 0)},
      {"a short comment and a few zeros after a long one", 5000, 7, Bytes(3, 0)},
      {"zeros only", 40, 0, Bytes(100, 0)},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const ArchiveUnderTest archive(comment_of_length(test_case.old_length, 'o'));
    const Bytes comment = comment_of_length(test_case.new_length, 'n');
    ReplaceRequest request =
        replacement_of(archive.path.string(), "A.ZIP", comment, TimePolicy::set_given_times);
    request.after_comment = test_case.after;
    request.given_times[0] = {1234567890, 111};
    request.given_times[1] = {1300000000, 222222222};
    ScriptedFileCalls calls;
    const ReplaceOutcome outcome = replace_comment(calls, request);
    ASSERT_EQ(outcome.status, ReplaceStatus::replaced) << outcome.message;
    std::size_t writes_of_bytes = 0;
    for (const WriteCall& call : calls.writes()) writes_of_bytes += call.kind == WriteKind::pwrite;
    EXPECT_EQ(writes_of_bytes, 1u);

    const struct stat status = pkzip_test::status_of(archive.path);
    EXPECT_TRUE(pkzip_test::same_time(status.st_atim, request.given_times[0]));
    EXPECT_TRUE(pkzip_test::same_time(status.st_mtim, request.given_times[1]));
    Bytes with_after = comment;
    with_after.insert(with_after.end(), test_case.after.begin(), test_case.after.end());
    const auto tail = read_archive_tail(platform::host_calls(), archive.path.string());
    ASSERT_TRUE(tail) << tail.error().reason;
    EXPECT_EQ(tail->comment_length, comment.size());
    EXPECT_TRUE(tail->comment_and_after == with_after);
    EXPECT_EQ(std::uint64_t(status.st_size),
              pkzip_test::length_field_offset(archive.original, test_case.old_length) + 2 +
                  with_after.size());
    archive.expect_entries_intact(test_case.old_length);
  }
}

TEST(CheckOnly, MakesEveryCheckAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& archive)> prepare;
    Bytes comment;
    const char* reason;  // empty: every check passes
  };
  const Bytes fits = pkzip_test::bytes_of("a comment that fits\r\n");
  const Case cases[] = {
      {"an archive that can be changed", [](const std::filesystem::path&) {}, fits, ""},
      {"a comment of 65536 bytes", [](const std::filesystem::path&) {}, Bytes(65536, 'x'),
       "the comment is longer than 65535 bytes"},
      {"a comment holding PK\\5\\6", [](const std::filesystem::path&) {},
       pkzip_test::bytes_of("so far PK\x05\x06 no"),
       "the comment holds the bytes PK\\5\\6, which would hide the entries"},
      {"not a ZIP archive",
       [](const std::filesystem::path& archive) {
         pkzip_test::write_file(archive, pkzip_test::bytes_of("text\r\n"));
       },
       fits, "not a ZIP archive"},
      {"read-only",
       [](const std::filesystem::path& archive) {
         std::filesystem::permissions(
             archive, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
       },
       fits, "read-only"},
      {"a directory",
       [](const std::filesystem::path& archive) {
         std::filesystem::remove(archive);
         std::filesystem::create_directory(archive);
       },
       fits, "a directory, not a ZIP archive"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ArchiveUnderTest archive(comment_of_length(30, 'o'));
    test_case.prepare(archive.path);
    if (std::filesystem::is_regular_file(archive.path)) {
      archive.original = pkzip_test::read_file(archive.path);
      pkzip_test::set_old_times(archive.path);
    }
    archive.original_status = pkzip_test::status_of(archive.path);
    ReplaceRequest request = replacement_of(archive.path.string(), "A.ZIP", test_case.comment);
    request.check_only = true;
    request.lock_wait_ms = 0;
    ScriptedFileCalls calls;
    const ReplaceOutcome outcome = replace_comment(calls, request);
    EXPECT_TRUE(calls.writes().empty());
    EXPECT_EQ(outcome.reason, test_case.reason);
    EXPECT_EQ(outcome.status,
              *test_case.reason == 0 ? ReplaceStatus::checked : ReplaceStatus::refused);
    if (std::filesystem::is_regular_file(archive.path)) archive.expect_unchanged();
  }
}

TEST(CheckOnly, ALockHeldByAnotherProcessIsToldAtOnceAsARefusal) {
  const ArchiveUnderTest archive(comment_of_length(30, 'o'));
  std::string dos_path = "C:" + archive.path.string();
  std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
  const testing::HostFiles files;
  const std::string arguments[] = {"-k", "-z", dos_path};
  auto check = [&](ArchiverOutcome& outcome, platform::MemorySink& output) {
    const platform::OwnedDescriptor input(::memfd_create("comment", MFD_CLOEXEC));
    EXPECT_EQ(::write(input.get(), "new", 3), 3);
    EXPECT_EQ(::lseek(input.get(), 0, SEEK_SET), 0);
    ArchiverHandles handles{input.get(), output, nullptr, &outcome};
    handles.check_only = true;
    return run_archiver(arguments, handles, platform::host_calls(), files.files);
  };
  {
    pkzip_test::LockHeldElsewhere holder(archive.path);
    ArchiverOutcome outcome;
    platform::MemorySink output;
    // Waiting for the lock would take seconds; the check does not wait.
    EXPECT_EQ(check(outcome, output), refused_status);
    EXPECT_EQ(outcome.status, refused_status);
    EXPECT_EQ(outcome.reason, "being changed by another program");
  }
  ArchiverOutcome outcome;
  platform::MemorySink output;
  EXPECT_EQ(check(outcome, output), replaced_status);
  EXPECT_EQ(outcome.status, replaced_status);
  EXPECT_TRUE(outcome.reason.empty());
  archive.expect_unchanged();
}

TEST(ArchiverOutcome, TellsItsCallerWhatWentWithTheOldComment) {
  // The account of a run names an archive whose trailing bytes were dropped.
  const ArchiveUnderTest archive(comment_of_length(5, 'o'));
  Bytes padded = archive.original;
  padded.resize(padded.size() + 4096, 0);
  pkzip_test::write_file(archive.path, padded);
  std::string dos_path = "C:" + archive.path.string();
  std::replace(dos_path.begin(), dos_path.end(), '/', '\\');

  const platform::OwnedDescriptor input(::memfd_create("comment", MFD_CLOEXEC));
  ASSERT_TRUE(input);
  ASSERT_EQ(::write(input.get(), "new", 3), 3);
  ASSERT_EQ(::lseek(input.get(), 0, SEEK_SET), 0);
  platform::MemorySink output;
  ArchiverOutcome outcome;
  const testing::HostFiles files;
  const std::string arguments[] = {"-k", "-z", dos_path};
  const int status = run_archiver(arguments, {input.get(), output, nullptr, &outcome},
                                  platform::host_calls(), files.files);
  EXPECT_EQ(status, replaced_status);
  EXPECT_EQ(outcome.status, replaced_status);
  EXPECT_EQ(outcome.dropped_bytes, 4096u);
  archive.expect_comment(5, pkzip_test::bytes_of("new"));
}

}  // namespace
}  // namespace quillmark::archiver
