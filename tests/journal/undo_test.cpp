// Taking a run back over real archives: what the run changed gets its old end and times
// again byte for byte, and whatever is no longer as the run left it is named and left alone.
#include "journal/undo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archiver/comment_replacer.h"
#include "archiver/pkzip_fixtures/pkzip_archives.h"
#include "archiver/pkzip_fixtures/pkzip_test_tools.h"
#include "host/descriptor_io.h"
#include "host/owned_descriptor.h"

namespace quillmark::journal {
namespace {

using pkzip_test::Bytes;

/// A file's bytes, read without touching its access time (the test owns the file).
Bytes read_quietly(const std::filesystem::path& path) {
  const platform::OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC));
  if (!file) throw std::runtime_error("cannot open " + path.string());
  Bytes bytes(static_cast<std::size_t>(pkzip_test::status_of(path).st_size));
  const auto count = platform::read_exactly(file.get(), std::as_writable_bytes(std::span(bytes)), 0,
                                            platform::host_calls());
  if (!count || *count != bytes.size()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

/// An archive of the host's zip with the given comment and bytes after it.
Bytes archive_with_end(const Bytes& comment, const Bytes& after) {
  Bytes bytes = pkzip_test::read_file(pkzip_test::archive_fixture("zip_plain"));
  // The plain archive ends in its comment length, 0.
  bytes.erase(bytes.end() - 2, bytes.end());
  bytes = pkzip_test::with_comment(std::move(bytes), comment);
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

Bytes binary_comment() {
  Bytes comment = pkzip_test::bytes_of("before Ctrl-Z ");
  comment.push_back(0x1A);
  comment.push_back(0);
  comment.push_back(0xFF);
  comment.push_back(0);
  for (int byte = 0; byte < 256; ++byte) comment.push_back(static_cast<std::uint8_t>(byte));
  comment.push_back(0x1A);
  return comment;
}

Bytes long_comment(std::size_t length) {
  Bytes comment(length, 'o');
  for (std::size_t index = 1; index < length; index += 70)
    comment[index - 1] = '\r', comment[index] = '\n';
  return comment;
}

/// The archives of a run under a temporary directory, recorded as the run records them
/// before it changes any, and the run's own changes.
class RecordedScene {
 public:
  explicit RecordedScene(const Bytes& new_comment) : new_comment_(new_comment) {
    run_.blobs.push_back(new_comment);
  }

  /// Makes an archive in directory `folder` and records it as it is.
  std::filesystem::path add(const std::string& folder, const std::string& name,
                            const Bytes& comment, const Bytes& after = {}) {
    const std::filesystem::path directory = root_ / folder;
    std::filesystem::create_directories(directory);
    const std::filesystem::path path = directory / name;
    pkzip_test::write_file(path, archive_with_end(comment, after));
    pkzip_test::set_old_times(path);
    const struct stat status = pkzip_test::status_of(path);
    before_[path] = {read_quietly(path), status};
    RecordedArchive archive;
    archive.name = name;
    archive.device = status.st_dev;
    archive.inode = status.st_ino;
    archive.size = static_cast<std::uint64_t>(status.st_size);
    archive.access_time = status.st_atim;
    archive.modification_time = status.st_mtim;
    archive.comment_length = static_cast<std::uint16_t>(comment.size());
    Bytes tail = comment;
    tail.insert(tail.end(), after.begin(), after.end());
    archive.old_tail = blob_of(tail);
    directory_named(directory.string()).archives.push_back(archive);
    return path;
  }

  /// The run's replacement of one archive's comment, taking the time of the change.
  void change(const std::filesystem::path& path, const Bytes& comment) const {
    const auto outcome = archiver::replace_comment(
        platform::host_calls(),
        archiver::replacement_of(path.string(), "A.ZIP", comment,
                                 archiver::TimePolicy::take_time_of_change));
    ASSERT_EQ(outcome.status, archiver::ReplaceStatus::replaced) << outcome.message;
  }
  void run_changes(const std::filesystem::path& path) const { change(path, new_comment_); }

  /// Bytes and times exactly as recorded.
  void expect_as_recorded(const std::filesystem::path& path) const {
    const auto& [bytes, status] = before_.at(path);
    const struct stat now = pkzip_test::status_of(path);
    EXPECT_TRUE(pkzip_test::same_time(now.st_mtim, status.st_mtim)) << path;
    EXPECT_TRUE(pkzip_test::same_time(now.st_atim, status.st_atim)) << path;
    EXPECT_TRUE(read_quietly(path) == bytes) << path;
  }

  RecordedRun& run() { return run_; }
  const std::filesystem::path& root() const { return root_.path(); }
  BlobIndex blob_of(const Bytes& bytes) {
    for (std::size_t index = 0; index < run_.blobs.size(); ++index) {
      if (run_.blobs[index] == bytes) return static_cast<BlobIndex>(index);
    }
    run_.blobs.push_back(bytes);
    return static_cast<BlobIndex>(run_.blobs.size() - 1);
  }

 private:
  RecordedDirectory& directory_named(const std::string& host_path) {
    for (RecordedDirectory& directory : run_.directories) {
      if (directory.host_path == host_path) return directory;
    }
    run_.directories.push_back({host_path, 0, {}});
    return run_.directories.back();
  }

  pkzip_test::TemporaryDirectory root_;
  Bytes new_comment_;
  RecordedRun run_;
  std::map<std::filesystem::path, std::pair<Bytes, struct stat>> before_;
};

/// The host's calls, counting every call that changes a file or its times.
class CountingCalls final : public platform::HostCalls {
 public:
  int changes = 0;
  std::function<void()> after_times_set;

  platform::HostResult<std::size_t> write_file_at(int descriptor, const void* buffer,
                                                  std::size_t count,
                                                  std::uint64_t offset) override {
    ++changes;
    return HostCalls::write_file_at(descriptor, buffer, count, offset);
  }
  platform::HostResult<> truncate(int descriptor, std::uint64_t length) override {
    ++changes;
    return HostCalls::truncate(descriptor, length);
  }
  platform::HostResult<> reserve_keeping_size(int descriptor, std::uint64_t offset,
                                              std::uint64_t length) override {
    ++changes;
    return HostCalls::reserve_keeping_size(descriptor, offset, length);
  }
  platform::HostResult<> set_times(int descriptor, const timespec (&times)[2]) override {
    ++changes;
    auto result = HostCalls::set_times(descriptor, times);
    if (after_times_set) after_times_set();
    return result;
  }
};

class FlagInterrupt final : public platform::InterruptCheck {
 public:
  bool raised = false;
  bool interrupted() const override { return raised; }
};

const Bytes new_comment = pkzip_test::bytes_of("The comment of the run.\r\nSecond line.\r\n");

TEST(Undo, PutsBackEveryOldEndAndItsTimesByteForByte) {
  RecordedScene scene(new_comment);
  const std::vector<std::filesystem::path> paths = {
      scene.add("first", "EMPTY.ZIP", {}),
      scene.add("first", "LONG.ZIP", long_comment(5000)),
      scene.add("second", "BINARY.ZIP", binary_comment()),
      scene.add("second", "PADDED.ZIP", pkzip_test::bytes_of("padded"), Bytes(3000, 0)),
      scene.add("second", "A NAME LONGER THAN DOS ALLOWS.ZIP", pkzip_test::bytes_of("x")),
  };
  for (const auto& path : paths) scene.run_changes(path);

  const UndoOutcome outcome = undo_run(platform::host_calls(), scene.run(), nullptr);
  EXPECT_EQ(outcome.restored, paths.size());
  EXPECT_EQ(outcome.unchanged, 0u);
  EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front().reason;
  EXPECT_FALSE(outcome.interrupted);
  for (const auto& path : paths) scene.expect_as_recorded(path);

  // Taken back twice, nothing more changes: every archive holds its old end again.
  CountingCalls calls;
  const UndoOutcome again = undo_run(calls, scene.run(), nullptr);
  EXPECT_EQ(again.unchanged, paths.size());
  EXPECT_EQ(calls.changes, 0);
  for (const auto& path : paths) {
    scene.expect_as_recorded(path);
    const auto tested = pkzip_test::run_process({"unzip", "-tqq", path.string()});
    EXPECT_EQ(tested.exit_status, 0) << path;
  }
}

TEST(Undo, LeavesAndNamesWhatIsNoLongerAsTheRunLeftIt) {
  RecordedScene scene(new_comment);
  const auto restored = scene.add("d", "RESTORED.ZIP", pkzip_test::bytes_of("old"));
  const auto changed_since = scene.add("d", "CHANGED.ZIP", pkzip_test::bytes_of("old"));
  const auto padded_since = scene.add("d", "PADDED.ZIP", pkzip_test::bytes_of("old"));
  const auto never_changed = scene.add("d", "NEVER.ZIP", pkzip_test::bytes_of("old"));
  const auto copied_over = scene.add("d", "COPIED.ZIP", pkzip_test::bytes_of("old"));
  const auto removed = scene.add("d", "REMOVED.ZIP", pkzip_test::bytes_of("old"));
  for (const auto& path : {restored, changed_since, padded_since, copied_over, removed}) {
    scene.run_changes(path);
  }
  // Since the run: another comment; zeros after the run's; a new copy put in the archive's
  // place (as an editor saves); the archive removed.
  scene.change(changed_since, pkzip_test::bytes_of("a later comment"));
  Bytes padded = pkzip_test::read_file(padded_since);
  padded.resize(padded.size() + 10, 0);
  pkzip_test::write_file(padded_since, padded);
  const Bytes copy = pkzip_test::read_file(copied_over);
  pkzip_test::write_file(scene.root() / "copy", copy);
  std::filesystem::rename(scene.root() / "copy", copied_over);
  std::filesystem::remove(removed);
  const Bytes changed_bytes = pkzip_test::read_file(changed_since);

  const UndoOutcome outcome = undo_run(platform::host_calls(), scene.run(), nullptr);
  EXPECT_EQ(outcome.restored, 1u);
  EXPECT_EQ(outcome.unchanged, 1u);
  std::map<std::string, std::string> problems;
  for (const UndoProblem& problem : outcome.problems) problems[problem.host_path] = problem.reason;
  EXPECT_EQ(problems, (std::map<std::string, std::string>{
                          {changed_since.string(), "changed since the run"},
                          {padded_since.string(), "changed since the run"},
                          {copied_over.string(), "another file is there now"},
                          {removed.string(), "no longer there"},
                      }));
  scene.expect_as_recorded(restored);
  scene.expect_as_recorded(never_changed);
  EXPECT_TRUE(pkzip_test::read_file(changed_since) == changed_bytes);
  EXPECT_TRUE(pkzip_test::read_file(padded_since) == padded);
  EXPECT_TRUE(pkzip_test::read_file(copied_over) == copy);
}

TEST(Undo, PutsBackAnArchiveTheRunWasKilledInsideTheReplacementOf) {
  // A kill between the replacement's writes leaves the file grown with zeros before the
  // comment was written, or the comment written before what lay beyond it was cut off.
  struct Case {
    const char* name;
    Bytes old_comment;
    Bytes old_after;
    bool grown;  // else written and not yet cut
  };
  const Case cases[] = {
      {"grown for a longer comment", pkzip_test::bytes_of("old"), {}, true},
      {"grown, behind old zero padding", pkzip_test::bytes_of("old"), Bytes(5, 0), true},
      {"written over a longer comment", long_comment(5000), {}, false},
      {"written over a comment and its padding", pkzip_test::bytes_of("old"), Bytes(500, 0), false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    RecordedScene scene(new_comment);
    const auto path = scene.add("d", "A.ZIP", test_case.old_comment, test_case.old_after);
    Bytes old_tail = test_case.old_comment;
    old_tail.insert(old_tail.end(), test_case.old_after.begin(), test_case.old_after.end());
    Bytes left;
    if (test_case.grown) {
      ASSERT_GT(new_comment.size(), old_tail.size());
      Bytes zeros(new_comment.size() - old_tail.size(), 0);
      Bytes after = test_case.old_after;
      after.insert(after.end(), zeros.begin(), zeros.end());
      left = archive_with_end(test_case.old_comment, after);
    } else {
      ASSERT_LT(new_comment.size(), old_tail.size());
      left = archive_with_end(new_comment,
                              Bytes(old_tail.begin() + long(new_comment.size()), old_tail.end()));
    }
    pkzip_test::write_file(path, left);

    const UndoOutcome outcome = undo_run(platform::host_calls(), scene.run(), nullptr);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front().reason;
    scene.expect_as_recorded(path);
  }
}

TEST(Undo, PutsBackTheDateOfAnArchiveKilledRightAfterItsRoomWasReserved) {
  // Reserving room can stamp the file with a new date before any byte changes: the bytes
  // are the old ones, and the recorded dates are put back.
  RecordedScene scene(new_comment);
  const auto path = scene.add("d", "A.ZIP", pkzip_test::bytes_of("old"), {});
  const timespec stamped[2] = {{1'234'567'890, 0}, {1'234'567'890, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), stamped, 0), 0);
  const UndoOutcome outcome = undo_run(platform::host_calls(), scene.run(), nullptr);
  EXPECT_EQ(outcome.restored, 1u);
  EXPECT_TRUE(outcome.problems.empty());
  scene.expect_as_recorded(path);
}

TEST(Undo, WritesNothingWhereTheRunHadNoCommentOrTheOldEndCannotBeWritten) {
  RecordedScene scene(new_comment);
  // The run could not read its comment: it changed nothing in that directory.
  const auto without_comment = scene.add("none", "A.ZIP", pkzip_test::bytes_of("old"));
  scene.run().directories.back().new_comment = no_blob;
  // A file that ends inside its stated comment, as a copy cut short does.
  const auto cut_short = scene.add("cut", "B.ZIP", pkzip_test::bytes_of("old"));
  RecordedArchive& cut = scene.run().directories.back().archives.back();
  cut.comment_length = 100;
  Bytes cut_bytes = pkzip_test::read_file(cut_short);
  cut_bytes[cut_bytes.size() - 5] = 100;
  pkzip_test::write_file(cut_short, cut_bytes);
  scene.run_changes(cut_short);
  const Bytes run_left = pkzip_test::read_file(cut_short);

  CountingCalls calls;
  const UndoOutcome outcome = undo_run(calls, scene.run(), nullptr);
  EXPECT_EQ(calls.changes, 0);
  EXPECT_EQ(outcome.unchanged, 1u);
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_EQ(outcome.problems[0].host_path, cut_short.string());
  EXPECT_NE(outcome.problems[0].reason.find("cannot be put back"), std::string::npos);
  scene.expect_as_recorded(without_comment);
  EXPECT_TRUE(pkzip_test::read_file(cut_short) == run_left);
}

TEST(Undo, StopsBetweenArchivesOnceInterrupted) {
  RecordedScene scene(new_comment);
  const auto first = scene.add("d", "FIRST.ZIP", pkzip_test::bytes_of("one"));
  const auto second = scene.add("d", "SECOND.ZIP", pkzip_test::bytes_of("two"));
  const auto third = scene.add("e", "THIRD.ZIP", pkzip_test::bytes_of("three"));
  for (const auto& path : {first, second, third}) scene.run_changes(path);
  const Bytes second_left = pkzip_test::read_file(second);

  FlagInterrupt interrupt;
  CountingCalls calls;
  // Ctrl+C arrives as the first archive gets its times back, its last write.
  calls.after_times_set = [&] { interrupt.raised = true; };
  const UndoOutcome outcome = undo_run(calls, scene.run(), &interrupt);
  EXPECT_TRUE(outcome.interrupted);
  EXPECT_EQ(outcome.restored, 1u);
  EXPECT_TRUE(outcome.problems.empty());
  scene.expect_as_recorded(first);
  EXPECT_TRUE(pkzip_test::read_file(second) == second_left);

  // Run again, it takes back the rest.
  interrupt.raised = false;
  calls.after_times_set = {};
  const UndoOutcome rest = undo_run(calls, scene.run(), &interrupt);
  EXPECT_EQ(rest.restored, 2u);
  EXPECT_EQ(rest.unchanged, 1u);
  for (const auto& path : {first, second, third}) scene.expect_as_recorded(path);
}

}  // namespace
}  // namespace quillmark::journal
