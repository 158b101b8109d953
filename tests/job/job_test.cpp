// The job driver over fake files, prompts and commands: what it runs, counts and shows.
#include "job/job.h"

#include <gtest/gtest.h>

#include <deque>

#include "console/abort_key.h"
#include "core/failure.h"
#include "fake_abort_poll.h"
#include "fake_archive_journal.h"
#include "fake_command_runner.h"
#include "fake_dos_files.h"
#include "fake_line_input.h"
#include "fake_pauses.h"
#include "fake_screen_clock.h"
#include "screen_grid.h"

namespace quillmark::job {
namespace {

using testing::row_text;

// Writes a listing laid out in columns, with a volume heading, a directory entry and a total
// around the archives, so that the job has lines to pass over as well as names to take. The total
// says 2 files whatever is passed in, so it must not be relied on as a count. Names need a dot and
// must fit eight characters and three.
std::string listing_of(const std::vector<std::string>& archives) {
  std::string listing = "\r\n Volume in drive C has no label\r\n Directory of C:\\ZIPS\r\n\r\n";
  listing += ".            <DIR>     01-02-03  5:00a\r\n";
  for (const std::string& name : archives) {
    const auto dot = name.find('.');
    std::string line = name.substr(0, dot);
    // Padding the base name to nine puts the extension in columns 10 to 12: ONE.ZIP becomes ONE,
    // six blanks, ZIP. The second resize keeps the size column in place when an extension is
    // shorter than three.
    line.resize(9, ' ');
    line += name.substr(dot + 1);
    line.resize(12, ' ');
    line += "      1234 01-02-03  5:00a\r\n";
    listing += line;
  }
  listing += "        2 file(s)       2468 bytes\r\n";
  return listing;
}

// Members are built in the order they are declared, and the later ones hold or are given the
// earlier ones, so moving a declaration can hand a constructor something not yet built. The store
// comes before all that uses it, and the services come after the parts they join.
struct JobFixture : ::testing::Test {
  platform::Display display;
  platform::MemorySink output;
  console::TextConsole console{display, output, console::PrintRoute::screen};
  TextStore store;
  TextStoreInstallation installation{store};
  testing::FakeDosFiles dos;
  services::TextFiles files{dos, store};
  // The abort key as the job sees it: a press is caught, the next poll diverts once.
  testing::FakeAbortPoll abort_poll;
  // The typewriter waits on the clock: every look moves it on by a twentieth of a second.
  testing::FakeScreenClock clock;
  screens::ScreenContext screen{console, abort_poll, clock};
  testing::FakeLineInput line_input;
  testing::FakePauses pauses;
  testing::FakeCommandRunner command_runner;
  RunAccount account;
  testing::FakeArchiveJournal journal;
  JobServices services{console, screen,         files, dos,     line_input,
                       pauses,  command_runner, {},    account, journal};
  JobState state{store};

  std::map<std::string, std::vector<std::string>> archives_by_directory;
  // Another name for the runner's own list, so clearing it in a test clears what the runner has
  // recorded.
  std::vector<std::string>& commands = command_runner.commands;

  // Stands in for the listing command by writing NAMES.TMP into the fake files; other commands
  // have no effect here. Tests that need more wrap this effect or replace it.
  void SetUp() override {
    // The listing command writes the listing of the directory's archives.
    command_runner.effect = [this](std::string_view command) {
      const std::string prefix = "DIR ";
      if (command.substr(0, prefix.size()) == prefix) {
        // The 4 is the length of the prefix and the 17 that of "*.ZIP > NAMES.TMP". From "DIR
        // C:\A\*.ZIP > NAMES.TMP" this leaves "C:\A\", so the keys of archives_by_directory must
        // end in a backslash.
        std::string directory(command.substr(4, command.size() - 4 - 17));
        // Looking up a directory no test has filled adds an empty entry, which gives a listing
        // without archives.
        dos.add_file("C:\\WORK\\NAMES.TMP", listing_of(archives_by_directory[directory]));
      }
    };
  }

  /// The ending the job runs into; the job never returns, so it always has one.
  ProgramEnding run_on(JobState& job) {
    try {
      run_job(services, job);
    } catch (const ProgramEnding& ending) {
      return ending;
    }
  }
  // Uses the fixture's own state, whose counters and table can be looked at afterwards. A test
  // that runs several jobs makes a new JobState for each, so that counts and slots do not carry
  // over.
  ProgramEnding run() { return run_on(state); }

  // The argument is in lower case and has no directory, while the file is stored as
  // C:\WORK\LIST.TXT, so each run also depends on the name being resolved against C:\WORK without
  // regard to case.
  void list_file(std::string_view bytes) {
    dos.add_file("C:\\WORK\\LIST.TXT", bytes);
    services.arguments = {"list.txt"};
  }
};

// The expected names show the rule: the last three of the first twelve characters must be ZIP in
// either case, and the name is the part in front of them, made upper case and given .ZIP. A line
// shorter than twelve is taken as it is, so FOO.ZIP gives FOO.ZIP.ZIP and ZIP serves as both name
// and extension. What follows column 12 is not looked at, so even a <DIR> entry passes.
TEST(ArchiveName, ColumnsOneToTwelveDecide) {
  TextStore store;
  TextStoreInstallation installation(store);
  struct Case {
    std::string line;
    std::optional<std::string> name;
  } cases[] = {
      {"A        ZIP      1234 01-02-03  5:00a", "A.ZIP"},
      {"archive1 zip      1234 01-02-03  5:00a", "ARCHIVE1.ZIP"},
      {"README   TXT        10 01-02-03  5:00a", std::nullopt},
      {" Volume in drive C has no label", std::nullopt},
      {"FOO.ZIP", "FOO.ZIP.ZIP"},
      {"ZIP", "ZIP.ZIP"},
      {"", std::nullopt},
      {"SUBDIR   ZIP     <DIR>     01-02-03  5:00a", "SUBDIR.ZIP"},
  };
  for (const Case& c : cases) {
    const auto name = archive_name_of(Text(c.line));
    // An assertion rather than an expectation, because the next step reads both optionals and may
    // do so only when they agree on having a value.
    ASSERT_EQ(name.has_value(), c.name.has_value()) << c.line;
    if (name) {
      EXPECT_EQ(name->view(), *c.name) << c.line;
    }
  }
}

TEST_F(JobFixture, ListFileRunOverThreeDirectoriesCountsSeven) {
  list_file("C:\\CMT\r\nC:\\A\r\nC:\\B,C:\\C\\\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP", "TWO.ZIP"};
  archives_by_directory["C:\\C\\"] = {"P.ZIP", "Q.ZIP", "R.ZIP", "S.ZIP", "T.ZIP"};
  const ProgramEnding ending = run();
  EXPECT_EQ(ending.kind, ProgramEnding::Kind::normal);

  const std::vector<std::string> expected = {
      "DIR C:\\A\\*.ZIP > NAMES.TMP",
      "PKZIP -k -z C:\\A\\ONE.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
      "PKZIP -k -z C:\\A\\TWO.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
      "DIR C:\\B\\*.ZIP > NAMES.TMP",
      "DIR C:\\C\\*.ZIP > NAMES.TMP",
      "PKZIP -k -z C:\\C\\P.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
      "PKZIP -k -z C:\\C\\Q.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
      "PKZIP -k -z C:\\C\\R.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
      "PKZIP -k -z C:\\C\\S.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
      "PKZIP -k -z C:\\C\\T.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
  };
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(state.counters.total_processed, 7);
  EXPECT_EQ(state.counters.files_this_dir, 0) << "reset for the empty slot that ended the job";
  // The finish by itself pauses for 1 and then 3, as the test of an abort during the finish shows.
  // The three pauses of 1 before that match the three directories.
  EXPECT_EQ(pauses.pauses, (std::vector<int>{1, 1, 1, 1, 3}));
  EXPECT_FALSE(dos.has_file("C:\\WORK\\NAMES.TMP")) << "the listing is deleted at the finish";
  EXPECT_EQ(row_text(display, 20).substr(30, 18), "Total Processed: 7");
  // The label with its blank takes 17 characters from offset 30, so the digit is at offset 47 of
  // the row's text. Display columns count from 1, which makes it column 48.
  EXPECT_EQ(display.at(20, 48).attribute, 0x74);
  EXPECT_EQ(files.open_count(), 0u);
  EXPECT_EQ(abort_poll.arms, 1) << "the abort key is armed once, at set-up";
  EXPECT_EQ(abort_poll.diversions, 0);
}

// The panel has to be read while an archiver command is running, since the finish draws on the
// screen afterwards.
TEST_F(JobFixture, ProgressPanelShowsTheCountsOfTheLastArchive) {
  list_file("C:\\CMT\r\nC:\\A\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP", "TWO.ZIP"};
  std::string panel_rows;
  // The earlier effect is copied into the lambda before the assignment replaces it, so the listing
  // is still written. Without that copy there would be no archives to count.
  command_runner.effect = [&, listing = command_runner.effect](std::string_view command) {
    listing(command);
    // Each archiver command overwrites the rows, so what remains belongs to the last archive. Both
    // counts read 2 during the second command, which means that an archive is counted before its
    // command runs.
    if (command.substr(0, 5) == "PKZIP") panel_rows = row_text(display, 16) + row_text(display, 18);
  };
  run();
  EXPECT_EQ(panel_rows.substr(25, 17), "Files This Dir: 2");
  // The two rows are joined and each is 80 wide, so 80 + 24 is offset 24 of row 18.
  EXPECT_EQ(panel_rows.substr(80 + 24, 18), "Total Processed: 2");
}

// The backslash is added after the trailing blanks, not in place of them: two blanks, C:\ZIPS, two
// blanks, then the backslash. A slot of nothing but blanks counts as empty, and the directory
// after it is not reached.
TEST_F(JobFixture, UntrimmedSlotGoesIntoTheCommandsAndBlankSlotsEndTheJob) {
  // A quoted field keeps its blanks.
  list_file("C:\\CMT\r\n\"  C:\\ZIPS  \"\r\n\"   \"\r\nC:\\NEVER\r\n");
  run();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "DIR   C:\\ZIPS  \\*.ZIP > NAMES.TMP");
  EXPECT_EQ(commands.size(), 1u) << "the slot of blanks ended the job";
}

// None of the directories has archives, so each one worked on gives exactly one DIR command and
// the number of commands is the number of directories.
TEST_F(JobFixture, TheEleventhDirectoryIsNeverWorkedOn) {
  std::string list = "C:\\CMT\r\n";
  for (int index = 1; index <= 11; ++index) list += "C:\\D" + std::to_string(index) + "\r\n";
  list_file(list);
  run();
  EXPECT_EQ(commands.size(), 10u);
  EXPECT_EQ(commands.back(), "DIR C:\\D10\\*.ZIP > NAMES.TMP");
  // The slot still lacks a closing backslash, because that is added only when the job comes to a
  // directory.
  EXPECT_EQ(state.table.slot(11).view(), "C:\\D11") << "stored but not used";
}

// With LAST there are 1006 directory fields for a table of 1000. The surplus is read and dropped
// without a failure, and the job still works on the first ten only.
TEST_F(JobFixture, FieldsBeyondTheTableAreDropped) {
  std::string list = "C:\\CMT\r\n";
  for (int index = 1; index <= 1005; ++index) list += "D" + std::to_string(index) + ",";
  list += "LAST\r\n";
  list_file(list);
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_EQ(state.table.slot(1000).view(), "D1000");
  EXPECT_EQ(commands.size(), 10u);
}

// A slot is put into the DIR command line as it stands, where these characters would redirect or
// pipe. The first case would send the listing over the job's own list file.
TEST_F(JobFixture, RedirectionCharactersInADirectoryEndTheRunBeforeAnyCommand) {
  for (const char* slot : {"C:\\A>C:\\WORK\\LIST.TXT", "C:\\A<X", "C:\\A|MORE"}) {
    // The runner is shared by all rounds, so without this a command from an earlier round would be
    // taken for one of this round.
    commands.clear();
    JobState fresh(store);
    list_file(std::string("C:\\CMT\r\n") + slot + "\r\n");
    const ProgramEnding ending = run_on(fresh);
    EXPECT_EQ(ending.kind, ProgramEnding::Kind::failure) << slot;
    EXPECT_EQ(ending.failure, Failure::bad_file_name) << slot;
    EXPECT_TRUE(commands.empty()) << slot;
    // The next round uses the same file services, so whatever the failed run left open is closed
    // first.
    files.close_all();
  }
}

// The comment directory first appears in the archiver's command, so the listing command has
// already run by then. The total stays 0 although an archive is counted before its command runs,
// so the name is refused before the counting.
TEST_F(JobFixture, RedirectionCharactersInTheCommentDirectoryStopTheArchiverCommand) {
  list_file("C:\\CMT>C:\\X\r\nC:\\A\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP"};
  const ProgramEnding ending = run();
  EXPECT_EQ(ending.failure, Failure::bad_file_name);
  EXPECT_EQ(commands, (std::vector<std::string>{"DIR C:\\A\\*.ZIP > NAMES.TMP"}));
  EXPECT_EQ(state.counters.total_processed, 0);
}

TEST_F(JobFixture, AListingThatCouldNotBeMadeIsNeverAnEarlierOne) {
  struct Case {
    const char* name;
    bool read_only;
    Failure failure;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      // Removed first, so the listing command that writes nothing leaves no listing at all.
      {"writable", false, Failure::file_not_found, {"DIR C:\\A\\*.ZIP > NAMES.TMP"}},
      // Not removable: the removal's own failure, before any command.
      {"read-only", true, Failure::path_file_access_error, {}},
  };
  command_runner.effect = [](std::string_view) {};  // the listing command writes nothing
  for (const Case& c : cases) {
    commands.clear();
    JobState fresh(store);
    list_file("C:\\CMT\r\nC:\\A\r\n");
    // An old listing naming OLD.ZIP lies ready. If the job read it, the run would hand on an
    // archive that the directory may not have.
    dos.add_file("C:\\WORK\\NAMES.TMP", listing_of({"OLD.ZIP"}), c.read_only);
    const ProgramEnding ending = run_on(fresh);
    EXPECT_EQ(ending.kind, ProgramEnding::Kind::failure) << c.name;
    EXPECT_EQ(ending.failure, c.failure) << c.name;
    EXPECT_EQ(commands, c.commands) << c.name;
    EXPECT_EQ(fresh.counters.total_processed, 0) << c.name;
    files.close_all();
  }
}

// Each name fills columns 1 to 12 like a proper entry, so it passes the test for ZIP and has to be
// stopped by its characters: a parent directory, either kind of slash, a drive, or trailing dots.
TEST_F(JobFixture, ListedNamesThatReachOutsideTheDirectoryEndTheRunBeforeAnyArchive) {
  for (const char* columns :
       {"..\\OUT   ZIP", "X/Y      ZIP", "C:OUT    ZIP", "A..      ZIP", "\\ROOT    ZIP"}) {
    commands.clear();
    journal.records.clear();
    JobState fresh(store);
    list_file("C:\\CMT\r\nC:\\A\r\n");
    // The lambda refers to this round's loop variable, so it must be set again in every round
    // before the job runs.
    command_runner.effect = [&](std::string_view command) {
      if (command.starts_with("DIR "))
        dos.add_file("C:\\WORK\\NAMES.TMP", "A        ZIP      1234 01-02-03  5:00a\r\n" +
                                                std::string(columns) +
                                                "      1234 01-02-03  5:00a\r\n");
    };
    const ProgramEnding ending = run_on(fresh);
    EXPECT_EQ(ending.failure, Failure::bad_file_name) << columns;
    // The whole listing is read before anything is recorded or handed over: not even the
    // archive before the name is.
    EXPECT_EQ(commands, (std::vector<std::string>{"DIR C:\\A\\*.ZIP > NAMES.TMP"})) << columns;
    EXPECT_TRUE(journal.records.empty()) << columns;
    EXPECT_EQ(fresh.counters.total_processed, 0) << columns;
    files.close_all();
  }
}

// The last command at the moment of recording must be that directory's own DIR, which proves that
// none of its archives had been handed on. A directory without archives is recorded too, with an
// empty list of names.
TEST_F(JobFixture, EachDirectoryIsRecordedWholeBeforeItsFirstArchiveIsHandedOn) {
  list_file("C:\\CMT\r\nC:\\A\r\nC:\\EMPTY,C:\\B\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP", "TWO.ZIP"};
  archives_by_directory["C:\\B\\"] = {"P.ZIP", "Q.ZIP", "R.ZIP"};
  std::vector<std::string> last_command_at_record;
  // Reading the last command needs at least one to be there, which holds because the listing
  // command comes before the record.
  journal.on_record = [&] { last_command_at_record.push_back(commands.back()); };
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  using Record = testing::FakeArchiveJournal::Record;
  EXPECT_EQ(journal.records,
            (std::vector<Record>{{"C:\\A\\", "C:\\CMT\\", {"ONE.ZIP", "TWO.ZIP"}},
                                 {"C:\\EMPTY\\", "C:\\CMT\\", {}},
                                 {"C:\\B\\", "C:\\CMT\\", {"P.ZIP", "Q.ZIP", "R.ZIP"}}}));
  EXPECT_EQ(last_command_at_record, (std::vector<std::string>{"DIR C:\\A\\*.ZIP > NAMES.TMP",
                                                              "DIR C:\\EMPTY\\*.ZIP > NAMES.TMP",
                                                              "DIR C:\\B\\*.ZIP > NAMES.TMP"}));
  EXPECT_EQ(journal.changed, 5);
  EXPECT_EQ(journal.left, 0);
  EXPECT_FALSE(journal.stopped);
}

TEST_F(JobFixture, AJournalThatCannotBeWrittenEndsTheRunBeforeTheDirectorysArchives) {
  list_file("C:\\CMT\r\nC:\\A\r\nC:\\B\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP"};
  archives_by_directory["C:\\B\\"] = {"P.ZIP", "Q.ZIP"};
  // The fake journal has already added the record when it calls this, so a size of 2 means the
  // second directory. The failure therefore strikes after C:\B is listed and before P.ZIP is
  // handed on, while the one archive of C:\A stays counted.
  journal.on_record = [&] {
    if (journal.records.size() == 2)
      fatal_error(Failure::path_file_access_error, {"/state/quillmark/1", "No space left"});
  };
  const ProgramEnding ending = run();
  EXPECT_EQ(ending.kind, ProgramEnding::Kind::failure);
  EXPECT_EQ(ending.cause, (HostCause{"/state/quillmark/1", "No space left"}));
  EXPECT_EQ(commands,
            (std::vector<std::string>{"DIR C:\\A\\*.ZIP > NAMES.TMP",
                                      "PKZIP -k -z C:\\A\\ONE.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL",
                                      "DIR C:\\B\\*.ZIP > NAMES.TMP"}));
  EXPECT_EQ(state.counters.total_processed, 1);
}

// A missing list file and an empty one fail differently: the first when it is opened, the second
// when the first field is read from it.
TEST_F(JobFixture, ListFileFailures) {
  services.arguments = {"missing.txt"};
  const ProgramEnding missing = run();
  EXPECT_EQ(missing.kind, ProgramEnding::Kind::failure);
  EXPECT_EQ(missing.failure, Failure::file_not_found);
  files.close_all();

  JobState fresh(store);
  list_file("");
  const ProgramEnding empty = run_on(fresh);
  EXPECT_EQ(empty.kind, ProgramEnding::Kind::failure);
  EXPECT_EQ(empty.failure, Failure::input_past_end_of_file);
  EXPECT_TRUE(commands.empty());
}

// With no directory named, not even a listing is asked for, and the run still ends normally.
TEST_F(JobFixture, OneFieldOnlySetsTheCommentDirectoryAndEndsAtOnce) {
  list_file("C:\\CMT\r\n");
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(state.comment_dir.view(), "C:\\CMT\\");
  // The slot that was never filled is given its backslash all the same, so after the run it holds
  // a lone backslash and not an empty text.
  EXPECT_EQ(state.table.slot(1).view(), "\\");
}

// No argument is set, which is what makes the job ask. The answers are used in order, first the
// comment directory and then the directory to work on.
TEST_F(JobFixture, InteractiveRunAsksBothPromptsAndAppendsBackslashes) {
  line_input.answers = {"C:\\CMT", "C:\\ZIPS"};
  archives_by_directory["C:\\ZIPS\\"] = {"A.ZIP"};
  run();
  EXPECT_EQ(line_input.prompts,
            (std::vector<std::string>{"PATH <Drive & Dir> location of QUILLMRK.CMT",
                                      "PATH <Drive & Dir> location of files to be updated"}));
  EXPECT_EQ(commands,
            (std::vector<std::string>{"DIR C:\\ZIPS\\*.ZIP > NAMES.TMP",
                                      "PKZIP -k -z C:\\ZIPS\\A.ZIP <C:\\CMT\\QUILLMRK.CMT > NUL"}));
}

// An empty answer is treated like an empty slot: the job goes straight to its finish, which still
// shows a total of 0.
TEST_F(JobFixture, EmptyAnswerAtTheSecondPromptEndsTheJobWithNothingListed) {
  line_input.answers = {"C:\\CMT", ""};
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(row_text(display, 20).substr(30, 18), "Total Processed: 0");
}

TEST_F(JobFixture, AbortAtTheFirstPromptSkipsTheSecondAndFinishes) {
  line_input.answers = {"C:\\CMT", "C:\\ZIPS"};
  // F10 was pressed while the line was edited.
  line_input.after_each_line = [this] { abort_poll.catch_abort_key(); };
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_EQ(line_input.prompts.size(), 1u);
  // There is no closing backslash here, unlike after a run from a list file, so the job was
  // diverted after storing the answer and before completing the path.
  EXPECT_EQ(state.comment_dir.view(), "C:\\CMT") << "the answer was stored";
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(row_text(display, 20).substr(30, 18), "Total Processed: 0");
}

TEST_F(JobFixture, AbortBetweenTwoArchivesClosesAndDeletesTheListing) {
  list_file("C:\\CMT\r\nC:\\A\r\nC:\\B\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"};
  command_runner.effect = [&, listing = command_runner.effect](std::string_view command) {
    listing(command);
    // The key is caught while ONE.ZIP is being worked on. That command is completed and counted,
    // and the job turns aside before TWO.ZIP, so only the DIR and one PKZIP command are seen and
    // C:\B is not listed.
    if (command.find("ONE.ZIP") != std::string_view::npos) abort_poll.catch_abort_key();
  };
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_EQ(commands.size(), 2u);
  EXPECT_EQ(state.counters.total_processed, 1);
  // All three were recorded before the first was handed on; the journal hears of the stop.
  ASSERT_EQ(journal.records.size(), 1u);
  EXPECT_EQ(journal.records[0].names.size(), 3u);
  EXPECT_EQ(journal.changed, 1);
  EXPECT_TRUE(journal.stopped);
  EXPECT_FALSE(dos.has_file("C:\\WORK\\NAMES.TMP"));
  EXPECT_EQ(files.open_count(), 0u);
  EXPECT_EQ(row_text(display, 20).substr(30, 18), "Total Processed: 1");
}

// There is no directory to work on, so all the pauses belong to the finish. An undisturbed finish
// gives 1 and 3; cut off after its first pause and begun again, it gives 1, 1, 3.
TEST_F(JobFixture, AbortDuringANormalFinishStartsItOverOnce) {
  list_file("C:\\CMT\r\n");
  pauses.after_each_pause = [&] {
    // The condition holds only after the very first pause. A key caught after every pause would
    // divert the repeated finish as well.
    if (pauses.pauses.size() == 1) abort_poll.catch_abort_key();  // F10 in the first pause
  };
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_EQ(pauses.pauses, (std::vector<int>{1, 1, 3})) << "the finish ran again from its start";
  EXPECT_EQ(row_text(display, 20).substr(30, 18), "Total Processed: 0");
}

// What the job makes of each archive's command, as the runner reports it: the screen's
// count stays the PC's, the account tells what went wrong.
struct OutcomeCase {
  // Also becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  services::CommandOutcome outcome;
  // Only what follows the archive's path; the test adds the program's name, the path and the line
  // end.
  std::string told;  // empty: nothing
  bool problem;
  bool dry_run = false;
};

// GoogleTest finds this through the namespace of OutcomeCase, so the two must stay together.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

// An archiver that ran inside this process. The status goes into both the command's result and the
// archiver's own, and the cases read it as 0 for changed, 1 for left unchanged and 2 for left
// unfinished. The second member, the exit status of a separately started program, stays empty.
services::CommandOutcome archiver_outcome(int status, std::string reason,
                                          std::uint64_t dropped_bytes = 0) {
  interpreter::CarriedOut done;
  done.status = status;
  done.archiver = archiver::ArchiverOutcome{status, std::move(reason), dropped_bytes};
  return {done, std::nullopt};
}

// A command that failed without an archiver outcome; the account turns the complaint into its own
// words about PKZIP not being found.
services::CommandOutcome complaint(std::string text) {
  interpreter::CarriedOut done;
  done.status = 1;
  done.complaint = std::move(text);
  return {done, std::nullopt};
}

// The only input an archiver command redirects is the comment file, which is why the account can
// name that file when the input is refused.
services::CommandOutcome input_refused(platform::DosError error) {
  interpreter::CarriedOut done;
  done.status = 1;
  done.refused_redirection =
      interpreter::RedirectionRefusal{interpreter::RedirectionRefusal::Which::input, error};
  return {done, std::nullopt};
}

class JobOutcomes : public JobFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(JobOutcomes, AreAccountedForAndCountedAsOnThePc) {
  const OutcomeCase& outcome_case = GetParam();
  // Has to be set before the run, as the same archive and outcome are worded differently in a dry
  // run.
  services.dry_run = outcome_case.dry_run;
  list_file("C:\\CMT\r\nC:\\A\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP"};
  command_runner.outcome = [&](std::string_view command) {
    // Only the archiver's command gets the outcome under test. The listing command keeps a default
    // one, so that the run reaches the archive.
    return command.starts_with("PKZIP") ? outcome_case.outcome : services::CommandOutcome{};
  };
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  // The total is 1 in every case, even where the archive was refused or the run was dry, because
  // the count does not wait for the outcome.
  EXPECT_EQ(state.counters.total_processed, 1);
  EXPECT_EQ(account.text(), outcome_case.told.empty()
                                ? ""
                                : "quillmark: C:\\A\\ONE.ZIP: " + outcome_case.told + "\n");
  EXPECT_EQ(account.has_problems(), outcome_case.problem);
  // The journal counts as changed what the account does not call a problem.
  EXPECT_EQ(journal.changed, outcome_case.problem ? 0 : 1);
  EXPECT_EQ(journal.left, outcome_case.problem ? 1 : 0);
}

// The cases pair one outcome with the exact words expected, many of them once for a real run and
// once for a dry one. Dropped bytes are told but are no problem, and a check that broke off with
// status 2 is "left unchanged" in a dry run, not "left unfinished". The two cases starting with an
// empty first member carry just an exit status.
INSTANTIATE_TEST_SUITE_P(
    Commands, JobOutcomes,
    ::testing::Values(
        OutcomeCase{"Replaced", archiver_outcome(0, ""), "", false},
        OutcomeCase{"Refused", archiver_outcome(1, "not a ZIP archive"),
                    "left unchanged: not a ZIP archive", true},
        OutcomeCase{"NotFinished", archiver_outcome(2, "cannot shorten it: Input/output error"),
                    "left unfinished: cannot shorten it: Input/output error", true},
        OutcomeCase{"BytesDropped", archiver_outcome(0, "", 512),
                    "changed; bytes after the archive's end were dropped", false},
        OutcomeCase{"ArchiverNotFound", complaint("Bad command or file name"),
                    "left unchanged: the archiver PKZIP was not found", true},
        OutcomeCase{"CommentFileMissing", input_refused(platform::DosError::file_not_found),
                    "left unchanged: the comment file C:\\CMT\\QUILLMRK.CMT cannot be read: No "
                    "such file or directory",
                    true},
        // A dry run tells what would become of every archive; nothing it checked was begun.
        OutcomeCase{"DryRunWouldChange", archiver_outcome(0, ""), "would be changed", false, true},
        OutcomeCase{"DryRunWouldDropBytes", archiver_outcome(0, "", 512),
                    "would be changed; bytes after the archive's end would be dropped", false,
                    true},
        OutcomeCase{"DryRunWouldRefuse", archiver_outcome(1, "being changed by another program"),
                    "would be left unchanged: being changed by another program", true, true},
        OutcomeCase{"DryRunCouldNotFinishTheCheck",
                    archiver_outcome(2, "cannot read it: Input/output error"),
                    "would be left unchanged: cannot read it: Input/output error", true, true},
        OutcomeCase{"DryRunArchiverNotFound", complaint("Bad command or file name"),
                    "would be left unchanged: the archiver PKZIP was not found", true, true},
        OutcomeCase{"DryRunCommentFileMissing", input_refused(platform::DosError::file_not_found),
                    "would be left unchanged: the comment file C:\\CMT\\QUILLMRK.CMT cannot be "
                    "read: No such file or directory",
                    true, true},
        OutcomeCase{"StartedAndSucceeded", {std::nullopt, 0}, "", false},
        OutcomeCase{"StartedAndFailed",
                    {std::nullopt, 1},
                    "not known to be changed: the archiver's command, run as a program of its "
                    "own, ended with exit status 1",
                    true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A missing directory does not stop the job, but it is marked as a problem. The account names it
// without the closing backslash that the commands use.
TEST_F(JobFixture, DirectoryThatIsNotThereIsAccountedFor) {
  list_file("C:\\CMT\r\nC:\\GONE\r\n");
  EXPECT_EQ(run().kind, ProgramEnding::Kind::normal);
  EXPECT_EQ(account.text(), "quillmark: C:\\GONE: directory not found\n");
  EXPECT_TRUE(account.has_problems());
}

// The comment directory is 104 characters long with its backslash, which makes the archiver's
// command 148 characters. The DIR command has only 26 and passes, so the refusal comes at the
// first archive and names the long path, not the archive.
TEST_F(JobFixture, CommandOverTheLimitIsRefusedBeforeItRunsNamingThePath) {
  const std::string comment_dir = "C:\\" + std::string(100, 'C');
  list_file(comment_dir + "\r\nC:\\A\r\n");
  archives_by_directory["C:\\A\\"] = {"ONE.ZIP"};
  const ProgramEnding ending = run();
  ASSERT_EQ(ending.kind, ProgramEnding::Kind::failure);
  EXPECT_EQ(ending.failure, Failure::illegal_function_call);
  // Stops the test here if there is no cause, since the lines below read through it.
  ASSERT_TRUE(ending.cause);
  EXPECT_EQ(ending.cause->subject, comment_dir + "\\");
  EXPECT_NE(ending.cause->cause.find("124-character limit"), std::string::npos);
  EXPECT_EQ(commands, std::vector<std::string>{"DIR C:\\A\\*.ZIP > NAMES.TMP"});
}

// A dry run leaves no listing behind, even when a failure ends it while the listing is
// being read; a run leaves it there, as it always has.
TEST_F(JobFixture, DryRunLeavesNoListingWhenAFailureEndsIt) {
  // The real run goes first and leaves its listing. The dry run meets that file, so finding none
  // afterwards shows that it cleared up both the old listing and its own.
  for (const bool dry_run : {false, true}) {
    commands.clear();
    JobState fresh(store);
    services.dry_run = dry_run;
    list_file("C:\\CMT\r\nC:\\A\r\n");
    command_runner.effect = [&](std::string_view command) {
      if (command.starts_with("DIR "))
        dos.add_file("C:\\WORK\\NAMES.TMP",
                     "A        ZIP      1234 01-02-03  5:00a\r\n"
                     "..\\OUT   ZIP      1234 01-02-03  5:00a\r\n");
    };
    const ProgramEnding ending = run_on(fresh);
    EXPECT_EQ(ending.failure, Failure::bad_file_name) << dry_run;
    // The second name in the listing ends both runs in the middle of reading, so the finish that
    // normally deletes the file is not what removes it in the dry run.
    EXPECT_EQ(dos.has_file("C:\\WORK\\NAMES.TMP"), !dry_run) << dry_run;
    files.close_all();
  }
}

}  // namespace
}  // namespace quillmark::job
