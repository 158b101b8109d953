// The store of runs: where it is, how many are kept, and listing, reading, marking and
// pruning among files that are not all journals of ours.
#include "journal/run_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal_scratch.h"

namespace quillmark::journal {
namespace {

namespace fs = std::filesystem;

// The lookup takes the environment as a list of NAME=value strings, so these cases run without
// touching the process's own variables.
TEST(RunStore, TheJournalDirectoryComesFromTheEnvironment) {
  struct Case {
    std::vector<std::string> environment;
    const char* directory;  // nullptr: refused
  };
  // An absolute XDG_STATE_HOME wins wherever it stands in the list. An empty or relative one
  // counts as unset and HOME takes over, and XDG_STATE_HOMEX shows that the whole name must match.
  // A trailing slash is not doubled: "/state/" gives "/state/quillmark", and a HOME of "/" gives
  // "/.local/state/quillmark".
  const Case cases[] = {
      {{"HOME=/home/u", "XDG_STATE_HOME=/state"}, "/state/quillmark"},
      {{"XDG_STATE_HOME=/state/", "HOME=/home/u"}, "/state/quillmark"},
      {{"XDG_STATE_HOME=relative", "HOME=/home/u"}, "/home/u/.local/state/quillmark"},
      {{"XDG_STATE_HOME=", "HOME=/home/u/"}, "/home/u/.local/state/quillmark"},
      {{"XDG_STATE_HOMEX=/x", "HOME=/home/u"}, "/home/u/.local/state/quillmark"},
      {{"HOME=/"}, "/.local/state/quillmark"},
      {{"HOME=relative"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    const auto directory = journal_directory(c.environment);
    if (c.directory) {
      ASSERT_TRUE(directory) << c.directory;
      EXPECT_EQ(*directory, c.directory);
    } else {
      ASSERT_FALSE(directory);
      // The message must name XDG_STATE_HOME even when a relative HOME was the only variable
      // given.
      EXPECT_NE(directory.error().text.find("XDG_STATE_HOME"), std::string::npos);
    }
  }
}

TEST(RunStore, RunsKeptComeFromTheEnvironment) {
  struct Case {
    const char* setting;  // nullptr: unset
    // Zero can stand for a refusal because a setting of "0" is itself refused.
    std::size_t kept;     // 0: refused
  };
  // An empty setting means the default, just like an unset one. Otherwise the whole text must be a
  // positive number: "12abc" is not read as 12, the leading space in " 5" is not skipped, and the
  // last case, about 1e20, does not fit in 64 bits and must not wrap or be clamped.
  const Case cases[] = {
      {nullptr, default_runs_kept},
      {"", default_runs_kept},
      {"1", 1},
      {"500", 500},
      {"0", 0},
      {"-3", 0},
      {"12abc", 0},
      {" 5", 0},
      {"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> environment{"HOME=/h"};
    if (c.setting) environment.push_back(std::string("QUILLMARK_RUNS_KEPT=") + c.setting);
    const auto kept = runs_kept(environment);
    if (c.kept != 0) {
      ASSERT_TRUE(kept) << c.setting;
      EXPECT_EQ(*kept, c.kept);
    } else {
      ASSERT_FALSE(kept) << c.setting;
      EXPECT_NE(kept.error().find("QUILLMARK_RUNS_KEPT"), std::string::npos);
    }
  }
}

class RunStoreTest : public JournalScratch {
 protected:
  // A run that recorded `archives` archives in one directory and, when `ending` is given,
  // ended so.
  std::string record_run(const std::string& list_file, std::size_t archives,
                         std::optional<RunEnding> ending) {
    // The counter is raised before use, so a test's second run starts at 1'700'000'002, the time
    // the listing test expects.
    auto journal = RunJournal::start(platform::host_calls(), directory,
                                     {1'700'000'000 + ++runs_started, "/work", list_file});
    EXPECT_TRUE(journal);
    std::vector<ArchiveToRecord> recorded;
    for (std::size_t index = 0; index < archives; ++index)
      recorded.push_back(archive_to_record("A.ZIP", bytes_of("old"), index));
    EXPECT_TRUE(journal->record_directory("/work/d", bytes_of("new"), recorded));
    // Without an ending the journal is simply closed on return, which leaves the same file as a
    // killed run: whole records and no end. It is no longer held open, so it can be read, unlike
    // the live journal in a later test.
    if (ending) {
      EXPECT_TRUE(journal->record_end(*ending, archives, 0));
    }
    return journal->id();
  }
  // A failed listing is reported as a test failure and gives an empty vector.
  std::vector<std::string> ids_listed() {
    std::vector<std::string> ids;
    const auto runs = list_runs(platform::host_calls(), directory);
    EXPECT_TRUE(runs);
    if (runs) {
      for (const RunSummary& run : *runs) ids.push_back(run.id);
    }
    return ids;
  }
  void put_file(const std::string& name, std::string_view bytes) {
    testing::write_file(directory + "/" + name, bytes);
  }
  // This sets start times only; ids come from the journal names already in the directory.
  int runs_started = 0;
};

TEST_F(RunStoreTest, NoDirectoryIsNoRuns) {
  const auto runs = list_runs(platform::host_calls(), directory);
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->empty());
  EXPECT_TRUE(prune_runs(platform::host_calls(), directory, 1));
  // An empty id asks for the newest run. With no runs that is an error, although listing and
  // pruning nothing succeed.
  const auto newest = read_run(platform::host_calls(), directory, "");
  ASSERT_FALSE(newest);
  EXPECT_EQ(newest.error().error.error, ENOENT);
}

TEST_F(RunStoreTest, ListsAndReadsTheRunsNewestFirstAmongOtherFiles) {
  EXPECT_EQ(record_run("", 2, RunEnding::finished), "1");
  EXPECT_EQ(record_run("DIRS.LST", 3, RunEnding::stopped), "2");
  EXPECT_EQ(record_run("", 1, std::nullopt), "3");  // killed
  // Not runs: other names, a file that is no journal, a link to a journal, a FIFO.
  put_file("notes.txt", "x");
  // The contents are a valid journal, so only the leading zero in the name keeps this file out.
  put_file("04.journal", testing::read_file(directory + "/1.journal"));
  put_file("5.journal", "not a journal");
  fs::create_symlink(directory + "/1.journal", directory + "/6.journal");
  // Opening a FIFO for reading normally waits for a writer, so the store has to get past this one
  // without blocking.
  ASSERT_EQ(::mkfifo((directory + "/7.journal").c_str(), 0600), 0);

  const auto runs = list_runs(platform::host_calls(), directory);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 3u);
  const RunSummary& killed = (*runs)[0];
  EXPECT_EQ(killed.id, "3");
  EXPECT_EQ(killed.ending, RunEnding::unfinished);
  // The count comes from the directory records, so it is known even though no end was written.
  EXPECT_EQ(killed.recorded, 1u);
  const RunSummary& stopped = (*runs)[1];
  EXPECT_EQ(stopped.id, "2");
  EXPECT_EQ(stopped.start_time, 1'700'000'002);
  EXPECT_EQ(stopped.working_directory, "/work");
  EXPECT_EQ(stopped.list_file, "DIRS.LST");
  EXPECT_EQ(stopped.ending, RunEnding::stopped);
  EXPECT_EQ(stopped.changed, 3u);
  EXPECT_EQ(stopped.recorded, 3u);
  EXPECT_FALSE(stopped.undone);
  EXPECT_EQ((*runs)[2].id, "1");

  // The newest is the newest readable run, 3, and not the highest number among the names, 7.
  const auto newest = read_run(platform::host_calls(), directory, "");
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->id, "3");
  const auto second = read_run(platform::host_calls(), directory, "2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, "2");
  ASSERT_EQ(second->directories.size(), 1u);
  EXPECT_EQ(second->directories[0].archives.size(), 3u);
  struct Refused {
    const char* id;
    int error;
  };
  // Text that is not a plain run number is ENOENT, even "04", whose file exists. A proper number
  // whose file is no journal gives EINVAL, and a symbolic link is not followed, hence ELOOP.
  for (const Refused& refused :
       {Refused{"9", ENOENT}, Refused{"04", ENOENT}, Refused{"../1", ENOENT}, Refused{"5", EINVAL},
        Refused{"6", ELOOP}, Refused{"7", EINVAL}}) {
    const auto run = read_run(platform::host_calls(), directory, refused.id);
    ASSERT_FALSE(run) << refused.id;
    EXPECT_EQ(run.error().error.error, refused.error) << refused.id;
  }
}

TEST_F(RunStoreTest, MarksARunUndoneAfterItsLastWholeRecord) {
  record_run("", 1, RunEnding::finished);
  const std::string killed = record_run("", 2, std::nullopt);
  // The killed run left half a record behind its last whole one.
  const std::string path = directory + "/" + killed + ".journal";
  // The temporary stream closes at the end of this statement, so the torn bytes are in the file
  // before the mark is made. A mark written behind them would not be reached by a reader that
  // stops at the last whole record.
  std::ofstream(path, std::ios::app) << "\x03\xFF";
  ASSERT_TRUE(mark_undone(platform::host_calls(), directory, killed, 1'800'000'000));
  const auto run = read_run(platform::host_calls(), directory, killed);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->undone_time, 1'800'000'000);
  EXPECT_EQ(run->directories.size(), 1u);
  const auto runs = list_runs(platform::host_calls(), directory);
  ASSERT_TRUE(runs);
  EXPECT_TRUE((*runs)[0].undone);
  EXPECT_FALSE((*runs)[1].undone);
}

TEST_F(RunStoreTest, ARunUnderWayIsNeitherReadBackNorMarkedNorPruned) {
  record_run("", 1, RunEnding::finished);
  // The journal stays open until the test ends, which is what makes the run count as under way.
  // Its start time of 1 is far older than the first run's, yet it is the newest, because order
  // follows the id.
  auto live = RunJournal::start(platform::host_calls(), directory, {1, "/work", ""});
  ASSERT_TRUE(live);
  // Read back to be taken back, by its id or as the newest, it is refused; the run before
  // it is read as ever.
  for (const std::string& id : {live->id(), std::string()}) {
    const auto read = read_run(platform::host_calls(), directory, id);
    ASSERT_FALSE(read) << id;
    EXPECT_EQ(read.error().path, live->path());
    EXPECT_EQ(read.error().error.error, EWOULDBLOCK);
  }
  // One live run does not block the others: the hold is on its own journal, not on the directory.
  EXPECT_TRUE(read_run(platform::host_calls(), directory, "1"));
  const auto marked = mark_undone(platform::host_calls(), directory, live->id(), 5);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().path, live->path());
  EXPECT_EQ(marked.error().error.error, EWOULDBLOCK);
  // Keeping 0 would remove every run; the live one is passed over and the call still succeeds.
  ASSERT_TRUE(prune_runs(platform::host_calls(), directory, 0));
  EXPECT_EQ(ids_listed(), std::vector<std::string>{live->id()});
}

TEST_F(RunStoreTest, PruningKeepsTheNewestAndRemovesOnlyJournalFiles) {
  for (int run = 0; run < 5; ++run) record_run("", 1, RunEnding::finished);
  put_file("notes.txt", "x");
  put_file("01.journal", "x");
  const std::string outside = root + "/outside.journal";
  testing::write_file(outside, testing::read_file(directory + "/1.journal"));
  fs::create_symlink(outside, directory + "/9.journal");
  // Only real runs count towards the two kept. If the link 9.journal took a place, run 4 would be
  // gone.
  ASSERT_TRUE(prune_runs(platform::host_calls(), directory, 2));
  EXPECT_EQ(ids_listed(), (std::vector<std::string>{"5", "4"}));
  EXPECT_TRUE(fs::exists(directory + "/notes.txt"));
  EXPECT_TRUE(fs::exists(directory + "/01.journal"));
  EXPECT_TRUE(fs::is_symlink(directory + "/9.journal"));
  EXPECT_TRUE(fs::exists(outside));
  // The next run takes a number past every journal name there.
  EXPECT_EQ(record_run("", 1, std::nullopt), "10");
}

TEST_F(RunStoreTest, AJournalDirectoryOthersCouldChangeIsNotRead) {
  record_run("", 1, RunEnding::finished);
  ::chmod(directory.c_str(), 0777);
  const auto runs = list_runs(platform::host_calls(), directory);
  ASSERT_FALSE(runs);
  // The error names the directory, since its permissions are at fault and not those of a journal.
  EXPECT_EQ(runs.error().path, directory);
  EXPECT_FALSE(read_run(platform::host_calls(), directory, "1"));
  EXPECT_FALSE(mark_undone(platform::host_calls(), directory, "1", 5));
  // Keeping 0 would delete the finished run, so the surviving file shows that the directory is
  // checked before anything is removed.
  EXPECT_FALSE(prune_runs(platform::host_calls(), directory, 0));
  EXPECT_TRUE(fs::exists(directory + "/1.journal"));
}

}  // namespace
}  // namespace quillmark::journal
