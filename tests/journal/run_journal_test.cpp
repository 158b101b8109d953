// Writing a run's journal: private directories and file, refused places, ids of runs side
// by side, one write and one sync per directory, each comment stored once, and failures
// that leave the journal readable.
#include "journal/run_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "journal_scratch.h"

namespace quillmark::journal {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a symbolic link is not followed, and masks off the file type so that the
// result compares directly with modes such as 0700.
unsigned mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The start given to every journal in these tests; the first test reads its three fields back from
// the file.
const RunStart a_start{1'700'000'000, "/home/user", "DIRS.LST"};

using RunJournalTest = JournalScratch;

TEST_F(RunJournalTest, MakesPrivateDirectoriesAndFilesWhateverTheUmask) {
  // With a umask of 0 the system takes no permission bits away, so the private modes checked below
  // can come only from the journal itself. The umask is process-wide and is put back before any
  // assertion can leave the test.
  const mode_t before = ::umask(0);
  auto journal = RunJournal::start(platform::host_calls(), directory, a_start);
  ::umask(before);
  ASSERT_TRUE(journal) << journal.error().path;
  EXPECT_EQ(mode_of(root + "/state"), 0700u);
  EXPECT_EQ(mode_of(directory), 0700u);
  EXPECT_EQ(journal->id(), "1");
  EXPECT_EQ(journal->path(), directory + "/1.journal");
  EXPECT_EQ(mode_of(journal->path()), 0600u);
  const auto run = decode_run(journal_bytes(journal->path()));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->start_time, a_start.start_time);
  EXPECT_EQ(run->working_directory, a_start.working_directory);
  EXPECT_EQ(run->list_file, a_start.list_file);
  // No end was recorded, so a journal holding only its start reads as unfinished, just as one of a
  // killed run would.
  EXPECT_EQ(run->ending, RunEnding::unfinished);
}

TEST_F(RunJournalTest, RefusesAJournalDirectoryOthersCouldChange) {
  // The link's target is private and the user's own, so the link case can be refused only for
  // being a link, not for what it points to.
  const std::string elsewhere = root + "/elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directories(root + "/state");
  struct Case {
    const char* what;
    unsigned mode;  // of the journal directory; 0: a symbolic link to `elsewhere`
    bool another_user;
  };
  const Case cases[] = {
      {"a symbolic link", 0, false},
      {"writable by its group", 0770, false},
      {"writable by all", 0703, false},
      {"another user's", 0700, true},
  };
  for (const Case& c : cases) {
    // Clears what the case before left. For a symbolic link this removes the link itself and
    // leaves its target alone.
    fs::remove_all(directory);
    if (c.mode == 0) {
      fs::create_directory_symlink(elsewhere, directory);
    } else {
      // The mode is set in a second step because creation is subject to the umask: under 022, a
      // directory asked for as 0770 would come out as 0750 and no longer be the case meant.
      fs::create_directory(directory);
      ::chmod(directory.c_str(), c.mode);
    }
    JournalCalls calls;
    // Instead of changing the directory's owner, which needs privileges, the journal is told that
    // it runs as a different user from the one who made it.
    if (c.another_user) calls.user = ::geteuid() + 1;
    const auto journal = RunJournal::start(calls, directory, a_start);
    ASSERT_FALSE(journal) << c.what;
    EXPECT_EQ(journal.error().path, directory) << c.what;
    // A file here would mean that the journal had been written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
    if (c.mode != 0) {
      EXPECT_TRUE(fs::is_empty(directory)) << c.what;
    }
    // A refusal must leave the mode as it found it, neither tightened nor loosened: the 0770
    // directory is still 0770. For the link, the target's mode is checked.
    EXPECT_EQ(mode_of(c.mode == 0 ? elsewhere : directory), c.mode == 0 ? 0700u : c.mode)
        << "changed: " << c.what;
  }
}

TEST_F(RunJournalTest, RunsStartedSideBySideGetTheirOwnIds) {
  auto first = RunJournal::start(platform::host_calls(), directory, a_start);
  ASSERT_TRUE(first);
  // The second listed the directory before the first made its file: it takes the same
  // number first, finds it taken, and goes on to the next.
  JournalCalls calls;
  // The listing comes back empty, so 1 looks free although its file exists. Only the attempt to
  // make the file can show that it is taken.
  calls.stale_listing = true;
  auto second = RunJournal::start(calls, directory, a_start);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->id(), "1");
  EXPECT_EQ(second->id(), "2");
  EXPECT_NE(first->path(), second->path());
  // This run lists the directory truly, sees 1 and 2, and takes 3.
  auto third = RunJournal::start(platform::host_calls(), directory, a_start);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->id(), "3");
}

TEST_F(RunJournalTest, EachDirectoryIsOneWriteAndOneSyncAndEachCommentIsStoredOnce) {
  JournalCalls calls;
  auto journal = RunJournal::start(calls, directory, a_start);
  ASSERT_TRUE(journal);
  // Sets the counters back to zero so that the start's own writes and syncs are not counted.
  // Assigning to the same object matters, because the journal goes on making its calls through it.
  calls = JournalCalls{};
  const auto shared = bytes_of("The old comment\x1A");
  const auto new_comment = bytes_of("The new comment");
  const std::vector<ArchiveToRecord> first{archive_to_record("A.ZIP", shared, 11),
                                           archive_to_record("B.ZIP", {}, 12),
                                           archive_to_record("C.ZIP", shared, 13)};
  ASSERT_TRUE(journal->record_directory("/d/one", new_comment, first));
  // The comments and the directory record that refers to them go out together in a single write.
  EXPECT_EQ(calls.writes, 1);
  EXPECT_EQ(calls.data_syncs, 1);
  EXPECT_EQ(calls.syncs, 0);
  // The same comments again, in another directory: none stored again.
  const std::vector<ArchiveToRecord> second{archive_to_record("D.ZIP", shared, 14),
                                            archive_to_record("E.ZIP", new_comment, 15)};
  ASSERT_TRUE(journal->record_directory("/d/two", std::nullopt, second));
  ASSERT_TRUE(journal->record_end(RunEnding::finished, 4, 1));
  // One write and one data sync for each of the two directories, and one of each for the ending.
  EXPECT_EQ(calls.writes, 3);
  EXPECT_EQ(calls.data_syncs, 3);

  const auto run = decode_run(journal_bytes(journal->path()));
  ASSERT_TRUE(run);
  // The two directories use six comments in all, but only three differ: the shared old one, the
  // new one and the empty one.
  ASSERT_EQ(run->blobs.size(), 3u);
  ASSERT_EQ(run->directories.size(), 2u);
  const RecordedDirectory& one = run->directories[0];
  EXPECT_EQ(one.host_path, "/d/one");
  EXPECT_EQ(run->blobs[one.new_comment], new_comment);
  ASSERT_EQ(one.archives.size(), 3u);
  const RecordedArchive& a = one.archives[0];
  EXPECT_EQ(a.name, "A.ZIP");
  EXPECT_EQ(a.device, 0x801u);
  EXPECT_EQ(a.inode, 11u);
  // The helper gives a size of 1000 plus the tail; the shared tail is 16 bytes with its Ctrl-Z, so
  // 1016 here.
  EXPECT_EQ(a.size, 1000u + shared.size());
  EXPECT_EQ(a.access_time.tv_sec, 1'600'000'000);
  EXPECT_EQ(a.access_time.tv_nsec, 123);
  EXPECT_EQ(a.modification_time.tv_sec, 1'500'000'000);
  EXPECT_EQ(a.modification_time.tv_nsec, 456'789);
  EXPECT_EQ(a.comment_length, shared.size());
  EXPECT_EQ(run->blobs[a.old_tail], shared);
  // An archive without a comment refers to a stored empty blob. That is different from no_blob,
  // which stands for a comment that is not known.
  EXPECT_TRUE(run->blobs[one.archives[1].old_tail].empty());
  EXPECT_EQ(one.archives[2].old_tail, a.old_tail);
  const RecordedDirectory& two = run->directories[1];
  EXPECT_EQ(two.new_comment, no_blob);
  EXPECT_EQ(two.archives[0].old_tail, a.old_tail);
  // A blob is found by its bytes, whatever it was first stored for: the old comment of E.ZIP
  // equals the new comment of the first directory, so both use one index.
  EXPECT_EQ(two.archives[1].old_tail, one.new_comment);
  EXPECT_EQ(run->ending, RunEnding::finished);
  EXPECT_EQ(run->changed, 4u);
  EXPECT_EQ(run->left, 1u);
}

TEST_F(RunJournalTest, ALargeDirectoryIsWrittenInBlocksAndMadeDurableOnce) {
  // 20,000 archives added one by one, a new old comment every 3,000 of them: the records
  // go out in several writes, blobs between the archives that follow them, one sync.
  JournalCalls calls;
  auto journal = RunJournal::start(calls, directory, a_start);
  ASSERT_TRUE(journal);
  calls = JournalCalls{};
  const auto new_comment = bytes_of("new");
  constexpr int count = 20'000;
  // Whole-number division gives archives 0 to 2,999 "old 0", the next 3,000 "old 1", and so on up
  // to "old 6" for the last ones.
  const auto tail_of = [](int index) { return bytes_of("old " + std::to_string(index / 3000)); };
  ASSERT_TRUE(journal->begin_directory("/d/big", new_comment));
  for (int index = 0; index < count; ++index) {
    const ArchiveToRecord archive = archive_to_record(
        "ARCHIVE-WITH-A-LONG-NAME-" + std::to_string(index) + ".ZIP", tail_of(index), index + 1);
    // Each result is checked because any of these calls may be the one that fills a block and
    // writes it out.
    ASSERT_TRUE(journal->add_archive(archive.name, archive.tail));
  }
  // Nothing is made durable while the directory is still open; the single sync belongs to its end.
  EXPECT_EQ(calls.data_syncs, 0);
  ASSERT_TRUE(journal->end_directory());
  EXPECT_GT(calls.writes, 1);
  EXPECT_EQ(calls.data_syncs, 1);

  const auto run = decode_run(journal_bytes(journal->path()));
  ASSERT_TRUE(run);
  ASSERT_EQ(run->directories.size(), 1u);
  const RecordedDirectory& big = run->directories[0];
  EXPECT_EQ(run->blobs[big.new_comment], new_comment);
  ASSERT_EQ(big.archives.size(), static_cast<std::size_t>(count));
  // One new comment and the old ones numbered 0 to 19,999 / 3,000 = 6, which makes 1 + 6 + 1 = 8
  // blobs.
  EXPECT_EQ(run->blobs.size(), 1u + (count - 1) / 3000 + 1);
  // A step of 997 looks at 21 archives and, being shorter than 3,000, meets each of the seven old
  // comments.
  for (int index = 0; index < count; index += 997) {
    const RecordedArchive& archive = big.archives[static_cast<std::size_t>(index)];
    EXPECT_EQ(archive.name, "ARCHIVE-WITH-A-LONG-NAME-" + std::to_string(index) + ".ZIP");
    EXPECT_EQ(archive.inode, static_cast<std::uint64_t>(index + 1));
    EXPECT_EQ(run->blobs[archive.old_tail], tail_of(index)) << index;
  }
}

TEST_F(RunJournalTest, AFailureInsideALargeDirectoryCutsItOffWhole) {
  // The device fills while the second block goes out: none of the directory is read back,
  // and the next one is recorded after what was durable before it.
  JournalCalls calls;
  auto journal = RunJournal::start(calls, directory, a_start);
  ASSERT_TRUE(journal);
  ASSERT_TRUE(journal->begin_directory("/d/big", bytes_of("new")));
  bool failed = false;
  for (int index = 0; index < 20'000 && !failed; ++index) {
    // The failure is turned on late, with many archives already added. From here the next write
    // puts down half its bytes and the one after it reports a full device.
    if (index == 10'000) calls.short_write_then_fail = true;
    const ArchiveToRecord archive =
        archive_to_record("A" + std::to_string(index) + ".ZIP", bytes_of("old"), index + 1);
    failed = !journal->add_archive(archive.name, archive.tail);
  }
  // Archives still waiting in memory are written when the directory ends, so the failure may come
  // only here.
  if (!failed) failed = !journal->end_directory();
  ASSERT_TRUE(failed);
  calls.short_write_then_fail = false;
  const std::vector<ArchiveToRecord> next{archive_to_record("B.ZIP", bytes_of("old"), 7)};
  // The same two comments are used as in the lost directory. The journal must have forgotten their
  // indexes when it cut the file, or this record would refer to blobs that are no longer there.
  ASSERT_TRUE(journal->record_directory("/d/next", bytes_of("new"), next));
  const auto run = decode_run(journal_bytes(journal->path()));
  ASSERT_TRUE(run);
  ASSERT_EQ(run->directories.size(), 1u);
  EXPECT_EQ(run->directories[0].host_path, "/d/next");
  ASSERT_EQ(run->directories[0].archives.size(), 1u);
  EXPECT_EQ(run->blobs[run->directories[0].archives[0].old_tail], bytes_of("old"));
}

TEST_F(RunJournalTest, CommentsBeyondThoseHeldInMemoryAreStillFoundByTheirBytes) {
  // Twenty distinct 1 MiB comments, more than the journal holds in memory to compare with,
  // recorded in two directories: each is in the file once.
  auto journal = RunJournal::start(platform::host_calls(), directory, a_start);
  ASSERT_TRUE(journal);
  constexpr std::size_t mebibyte = 1 << 20;
  std::vector<ArchiveToRecord> archives;
  for (std::size_t index = 0; index < 20; ++index) {
    // The fill byte is the index, so the twenty tails differ in all but their last byte.
    std::vector<std::uint8_t> tail(mebibyte, static_cast<std::uint8_t>(index));
    tail.back() = 0xFF;  // the same hash is no reason to be taken for the same bytes
    archives.push_back(archive_to_record("A" + std::to_string(index) + ".ZIP", tail, index));
  }
  ASSERT_TRUE(journal->record_directory("/d/one", std::nullopt, archives));
  ASSERT_TRUE(journal->record_directory("/d/two", std::nullopt, archives));
  const auto bytes = journal_bytes(journal->path());
  // The comments alone take 20 MiB. Storing even one of them twice would bring the file past 21
  // MiB, while the names and other fields need far less than the 1 MiB left over.
  EXPECT_LT(bytes.size(), 21 * mebibyte);
  const auto run = decode_run(bytes);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->blobs.size(), 20u);
  for (std::size_t index = 0; index < 20; ++index) {
    // With no new comment to take an index, blobs are numbered in the order of the archives, and
    // the second directory must refer to those same numbers.
    EXPECT_EQ(run->directories[1].archives[index].old_tail, index);
    EXPECT_EQ(run->blobs[index], archives[index].tail.comment_and_after);
  }
}

TEST_F(RunJournalTest, AFailedWriteIsCutOffSoThatLaterRecordsAreRead) {
  JournalCalls calls;
  auto journal = RunJournal::start(calls, directory, a_start);
  ASSERT_TRUE(journal);
  // The size with only the start recorded, to which the file must return after the failure.
  const auto size_before = fs::file_size(journal->path());
  // Half of the record reaches the file before the error, so there really is something to cut off.
  calls.short_write_then_fail = true;
  const std::vector<ArchiveToRecord> lost{archive_to_record("A.ZIP", bytes_of("lost"), 1)};
  const auto failed = journal->record_directory("/d/one", bytes_of("new"), lost);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, journal->path());
  EXPECT_EQ(failed.error().error.error, ENOSPC);
  // Reading stops at the first damaged record, so a half record left here would hide everything
  // written after it.
  EXPECT_EQ(fs::file_size(journal->path()), size_before);
  calls.short_write_then_fail = false;
  const std::vector<ArchiveToRecord> kept{archive_to_record("B.ZIP", bytes_of("kept"), 2)};
  ASSERT_TRUE(journal->record_directory("/d/two", bytes_of("new"), kept));
  const auto run = decode_run(journal_bytes(journal->path()));
  ASSERT_TRUE(run);
  ASSERT_EQ(run->directories.size(), 1u);
  EXPECT_EQ(run->directories[0].host_path, "/d/two");
  // The blobs of the failed record are written again, not taken as there.
  ASSERT_EQ(run->blobs.size(), 2u);
  EXPECT_EQ(run->blobs[run->directories[0].new_comment], bytes_of("new"));
  EXPECT_EQ(run->blobs[run->directories[0].archives[0].old_tail], bytes_of("kept"));
}

TEST_F(RunJournalTest, AfterAFailedSyncNothingMoreIsWritten) {
  JournalCalls calls;
  auto journal = RunJournal::start(calls, directory, a_start);
  ASSERT_TRUE(journal);
  // Writes still succeed and only the syncs fail, so the bytes are in the file but nobody knows
  // whether they are durable.
  calls.failing_sync = true;
  const std::vector<ArchiveToRecord> archives{archive_to_record("A.ZIP", {}, 1)};
  const auto failed = journal->record_directory("/d", std::nullopt, archives);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error.error, EIO);
  calls.failing_sync = false;
  const int writes = calls.writes;
  // The syncs work again, yet the journal must still refuse: a later sync that succeeds does not
  // prove that the earlier bytes reached the disk.
  EXPECT_FALSE(journal->record_end(RunEnding::failed, 0, 0));
  // The refusal comes before any write is tried, not from a write that failed.
  EXPECT_EQ(calls.writes, writes);
}

TEST_F(RunJournalTest, AStartThatCannotBeMadeDurableLeavesNoJournal) {
  // The directory is made beforehand with the private mode the journal accepts, so the start gets
  // past that check and fails only at a sync.
  fs::create_directories(directory);
  ::chmod(directory.c_str(), 0700);
  JournalCalls calls;
  calls.failing_sync = true;
  const auto journal = RunJournal::start(calls, directory, a_start);
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error().error.error, EIO);
  // The file already made must be removed again, so that no journal is left for a run that never
  // started.
  EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(RunJournalTest, AHundredThousandArchivesSharingTheirCommentsTakeLittleRoom) {
  // One directory record of 100,000 archives, all with one 5,000-byte old comment.
  auto journal = RunJournal::start(platform::host_calls(), directory, a_start);
  ASSERT_TRUE(journal);
  std::vector<std::uint8_t> old_comment(5'000);
  // Multiplying by 7 runs through all 256 byte values before repeating, so the comment holds zeros
  // and control bytes as well as text.
  for (std::size_t index = 0; index < old_comment.size(); ++index)
    old_comment[index] = static_cast<std::uint8_t>(index * 7 + 1);
  const auto new_comment = bytes_of("The comment of every archive from now on");
  constexpr std::size_t count = 100'000;
  constexpr std::size_t name_length = 12;  // "A0000001.ZIP"
  std::vector<ArchiveToRecord> archives;
  archives.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    // Adding ten million keeps every number at eight digits, so all names have equal length and
    // stay distinct: index 1 gives "10000001.ZIP", then "A0000001.ZIP".
    std::string name = std::to_string(10'000'000 + index) + ".ZIP";
    name[0] = 'A';
    archives.push_back(archive_to_record(std::move(name), old_comment, index + 1));
  }
  ASSERT_EQ(archives[0].name.size(), name_length);
  ASSERT_TRUE(journal->record_directory("/d", new_comment, archives));
  const auto bytes = journal_bytes(journal->path());
  // About 60 bytes an archive beside its name (its identity and times) and each comment
  // once: nothing per archive grows with the comment.
  EXPECT_LT(bytes.size(), count * (name_length + 80));
  // An archive takes 58 bytes beside its name: 4 for the name's length, 24 for device, inode and
  // size, 24 for the two times, 2 for the comment length and 4 for the blob index. The limit is
  // 7,205,040 bytes; a copy of the old comment for each archive would need 500 MB.
  EXPECT_LT(bytes.size(), count * (name_length + 60) + old_comment.size() + new_comment.size());
  // Each search goes on one byte after the last match began, so overlapping copies would be
  // counted too.
  const auto occurrences = [&](const std::vector<std::uint8_t>& needle) {
    std::size_t found = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), needle.begin(), needle.end())) != bytes.end(); ++at)
      ++found;
    return found;
  };
  EXPECT_EQ(occurrences(old_comment), 1u);
  EXPECT_EQ(occurrences(new_comment), 1u);
  const auto outline = outline_run(bytes);
  ASSERT_TRUE(outline);
  // The outline must give the full count for the directory, however many blocks it was written in.
  EXPECT_EQ(outline->archives, count);
}

}  // namespace
}  // namespace quillmark::journal
