// The run's journal through the real program: --undo puts back every old comment and date
// a run replaced, byte for byte, leaves what was changed since and names it, takes back a
// run killed at any instant; --runs lists the runs; a journal that cannot be written
// stops the run before an archive is changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archiver_hold.h"
#include "file_bytes.h"
#include "hardening_archives.h"
#include "program_process.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr std::string_view journal_comment = "Comment of the journal tests\r\n";

// An archive as a test made it: its bytes and its two times.
struct ArchiveState {
  std::string bytes;
  timespec access{};
  timespec modification{};
  friend bool operator==(const ArchiveState& a, const ArchiveState& b) {
    return a.bytes == b.bytes && a.access.tv_sec == b.access.tv_sec &&
           a.access.tv_nsec == b.access.tv_nsec && a.modification.tv_sec == b.modification.tv_sec &&
           a.modification.tv_nsec == b.modification.tv_nsec;
  }
};

// The file's bytes, read without giving it a new access time (the file is the test's own).
std::string bytes_of(const fs::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, got);
  ::close(descriptor);
  return bytes;
}

ArchiveState state_of(const fs::path& archive) {
  struct stat status {};
  if (::stat(archive.c_str(), &status) != 0) return {};
  return {bytes_of(archive), status.st_atim, status.st_mtim};
}

// Writes the archive and gives it times in 1995 and 1996, with fractions.
void put(const fs::path& archive, const ArchiveState& state) {
  write_file(archive, state.bytes);
  const timespec times[2] = {state.access, state.modification};
  ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), times, 0), 0) << archive;
}

// The ids of the runs --runs lists, newest first.
std::vector<std::string> listed_ids(const std::string& listing) {
  std::vector<std::string> ids;
  std::istringstream lines(listing);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string id;
    words >> id;
    ids.push_back(id);
  }
  return ids;
}

class Journal : public ScratchJob {
 protected:
  Journal() {
    write_comment_file(root.path(), journal_comment);
    write_list({dos_path(zips)});
    fs::create_directories(zips);
  }

  std::vector<std::string> environment() const {
    return standard_environment_with("XDG_STATE_HOME=" + state_home.string());
  }
  UnattendedRun quillmark(const std::vector<std::string>& arguments) const {
    return run_program_unattended(root.path(), arguments, environment(), seconds(60));
  }
  UnattendedRun run_job() const { return quillmark({"jobs.lst"}); }

  /// Makes each archive: a sample archive given `comments[name]`, and times of its own.
  void make(const std::map<std::string, std::string>& comments) {
    std::vector<std::string> names;
    for (const auto& [name, comment] : comments) names.push_back(name);
    make_sample_archives(zips, names);
    long second = 800'000'000;
    for (const auto& [name, comment] : comments) {
      std::string bytes = with_comment(file_bytes(zips / name), comment);
      ASSERT_FALSE(bytes.empty()) << name;
      made[name] = {bytes, {second, 123'456'789}, {second + 86'400, 987'654'321}};
      second += 1'000'000;
      put(zips / name, made[name]);
    }
  }
  ::testing::AssertionResult as_made(const std::string& name) const {
    if (state_of(zips / name) == made.at(name)) return ::testing::AssertionSuccess();
    const ArchiveState now = state_of(zips / name);
    return ::testing::AssertionFailure()
           << name << ": " << (now.bytes == made.at(name).bytes ? "bytes as made" : "bytes differ")
           << ", modified " << now.modification.tv_sec << "." << now.modification.tv_nsec
           << " (made " << made.at(name).modification.tv_sec << "."
           << made.at(name).modification.tv_nsec << "), accessed " << now.access.tv_sec << "."
           << now.access.tv_nsec << " (made " << made.at(name).access.tv_sec << "."
           << made.at(name).access.tv_nsec << ")";
  }

  fs::path zips = root / "zips";
  fs::path state_home = root / "state";
  std::map<std::string, ArchiveState> made;
};

TEST_F(Journal, UndoPutsBackEveryOldCommentAndItsDatesByteForByte) {
  std::string binary;
  for (int byte = 0; byte < 256; ++byte) binary += static_cast<char>(byte);
  std::string long_comment;
  while (long_comment.size() < 5'000) long_comment += "A long old comment, line after line.\r\n";
  long_comment.resize(5'000);
  const std::string long_name =
      "an archive with a host name far longer than any DOS name could be, made only so that "
      "the journal has to keep it whole.zip";
  make({{"EMPTY.ZIP", ""},
        {"LONG.ZIP", long_comment},
        {"BINARY.ZIP", binary},
        {"CTRLZ.ZIP", "before the Ctrl-Z\x1a after it\r\n"},
        {long_name, "Old comment of the long name\r\n"}});
  // Zero padding after the comment: the run drops it, the undo must put it back.
  made["PADDED.ZIP"] = made["CTRLZ.ZIP"];
  made["PADDED.ZIP"].bytes += std::string(512, '\0');
  put(zips / "PADDED.ZIP", made["PADDED.ZIP"]);

  const UnattendedRun run = run_job();
  ASSERT_TRUE(ended_normally(run, 6)) << run.standard_error;
  for (const auto& [name, state] : made) {
    const std::string unpadded = name == "PADDED.ZIP" ? made["CTRLZ.ZIP"].bytes : state.bytes;
    EXPECT_EQ(bytes_of(zips / name), with_comment(unpadded, journal_comment)) << name;
    EXPECT_EQ(state_of(zips / name).modification.tv_sec, state.modification.tv_sec) << name;
  }

  const UnattendedRun undo = quillmark({"--undo"});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_error;
  EXPECT_EQ(undo.standard_error, "");
  EXPECT_EQ(undo.standard_output,
            "run 1 taken back: 6 archives restored, 0 already as they were, 0 left as they are\n");
  for (const auto& [name, state] : made) EXPECT_TRUE(as_made(name));

  // Taken back once, it is marked so; taking it back again finds everything as it was.
  EXPECT_NE(quillmark({"--runs"}).standard_output.find("finished, undone"), std::string::npos);
  const UnattendedRun again = quillmark({"--undo", "1"});
  EXPECT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_EQ(again.standard_output,
            "run 1 taken back: 0 archives restored, 6 already as they were, 0 left as they are\n");
  for (const auto& [name, state] : made) EXPECT_TRUE(as_made(name));
}

TEST_F(Journal, UndoLeavesAndNamesWhatWasChangedSinceTheRun) {
  make({{"KEPT.ZIP", "Old one\r\n"}, {"EDITED.ZIP", "Old two\r\n"}, {"SWAPPED.ZIP", "Old 3\r\n"}});
  ASSERT_TRUE(ended_normally(run_job(), 3));
  // Someone gives one archive another comment, and puts a copy of another in its place (a
  // new file that holds exactly what the run wrote).
  const std::string edited = with_comment(file_bytes(zips / "EDITED.ZIP"), "Later\r\n");
  write_file(zips / "EDITED.ZIP", edited);
  const std::string swapped = file_bytes(zips / "SWAPPED.ZIP");
  write_file(zips / "SWAPPED.NEW", swapped);
  fs::rename(zips / "SWAPPED.NEW", zips / "SWAPPED.ZIP");

  const UnattendedRun undo = quillmark({"--undo"});
  EXPECT_EQ(undo.exit_status, 3);
  EXPECT_EQ(undo.standard_output,
            "run 1 taken back: 1 archive restored, 0 already as they were, 2 left as they are\n");
  for (const char* name : {"EDITED.ZIP", "SWAPPED.ZIP"}) {
    EXPECT_NE(
        undo.standard_error.find("quillmark: " + (zips / name).string() + ": left as it is: "),
        std::string::npos)
        << name << "\n"
        << undo.standard_error;
  }
  EXPECT_EQ(std::count(undo.standard_error.begin(), undo.standard_error.end(), '\n'), 2);
  EXPECT_TRUE(as_made("KEPT.ZIP"));
  EXPECT_EQ(file_bytes(zips / "EDITED.ZIP"), edited);
  EXPECT_EQ(file_bytes(zips / "SWAPPED.ZIP"), swapped);
}

TEST_F(Journal, RunsKilledAtAnyInstantAreTakenBackByteForByte) {
  make({{"A.ZIP", "Old comment A\r\n"},
        {"B.ZIP", std::string(700, 'b')},
        {"C.ZIP", ""},
        {"D.ZIP", "Old comment D\r\n"}});
  // How long a whole run takes here, so that the instants fall over all of it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ended_normally(run_job(), 4));
  const auto whole_run = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(quillmark({"--undo"}).exit_status, 0);

  std::mt19937 random(20240501);
  std::uniform_int_distribution<std::int64_t> instant(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count());
  std::vector<std::string> known = listed_ids(quillmark({"--runs"}).standard_output);
  int recorded = 0;
  int changed_when_killed = 0;
  constexpr int kills = 100;
  for (int attempt = 0; attempt < kills; ++attempt) {
    const std::optional<pid_t> process = start_program(root.path(), {"jobs.lst"}, environment(),
                                                       {"/dev/null", "/dev/null", "/dev/null"});
    ASSERT_TRUE(process);
    // The instant: spun to, not slept to, so that it is picked as finely as the clock goes.
    const auto kill_at =
        std::chrono::steady_clock::now() + std::chrono::microseconds(instant(random));
    while (std::chrono::steady_clock::now() < kill_at) std::this_thread::yield();
    ::kill(-*process, SIGKILL);
    ASSERT_EQ(::waitpid(*process, nullptr, 0), *process);

    bool any_changed = false;
    for (const auto& [name, state] : made) any_changed |= bytes_of(zips / name) != state.bytes;
    const std::vector<std::string> ids = listed_ids(quillmark({"--runs"}).standard_output);
    if (ids.empty() || std::find(known.begin(), known.end(), ids.front()) != known.end()) {
      // Killed before its journal was started: it changed nothing.
      for (const auto& [name, state] : made) ASSERT_TRUE(as_made(name)) << "attempt " << attempt;
      continue;
    }
    ++recorded;
    changed_when_killed += any_changed;
    known.push_back(ids.front());
    const UnattendedRun undo = quillmark({"--undo", ids.front()});
    ASSERT_EQ(undo.exit_status, 0) << "attempt " << attempt << ": " << undo.standard_error;
    for (const auto& [name, state] : made) ASSERT_TRUE(as_made(name)) << "attempt " << attempt;
  }
  std::cout << recorded << " of " << kills << " killed runs were recorded, " << changed_when_killed
            << " of them had changed an archive\n";
  // Enough of the instants fell after the journal was started for the test to mean anything.
  EXPECT_GE(recorded, 10);
}

TEST_F(Journal, ARunStillUnderWayIsNotTakenBack) {
  make({{"A.ZIP", "Old A\r\n"}, {"B.ZIP", "Old B\r\n"}});
  ArchiverHold hold(root / "hold");
  std::vector<std::string> held_environment = environment();
  held_environment.push_back(hold.comspec_entry());
  const std::optional<pid_t> process = start_program(root.path(), {"jobs.lst"}, held_environment,
                                                     {"/dev/null", "/dev/null", "/dev/null"});
  ASSERT_TRUE(process);
  // Its first archiver command is held: the directory is recorded, nothing changed yet.
  ASSERT_TRUE(hold.wait_for_starts(1, std::chrono::milliseconds(20'000)));
  const UnattendedRun early = quillmark({"--undo"});
  hold.release_all();
  const std::optional<int> ended = wait_for_process(*process, std::chrono::milliseconds(60'000));
  ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);

  EXPECT_EQ(early.exit_status, 1);
  EXPECT_EQ(early.standard_error,
            "quillmark: run 1 is still under way; take it back once it has ended (or been "
            "stopped)\n");
  for (const auto& [name, state] : made) EXPECT_EQ(archive_comment(zips / name), journal_comment);
  const UnattendedRun undo = quillmark({"--undo"});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_error;
  for (const auto& [name, state] : made) EXPECT_EQ(bytes_of(zips / name), state.bytes) << name;
}

TEST_F(Journal, RunsListsEachRunNewestFirst) {
  make({{"A.ZIP", "Old\r\n"}, {"B.ZIP", "Old\r\n"}});
  write_file(zips / "BAD.ZIP", "not an archive");
  ASSERT_EQ(run_job().exit_status, 3);
  // The answers piped in: a run that asked its questions.
  write_file(root / "answers", dos_path(root / "cmt") + "\n" + dos_path(zips) + "\n");
  const UnattendedRun asked = run_program_unattended(root.path(), {}, environment(), seconds(60),
                                                     (root / "answers").string());
  ASSERT_EQ(asked.exit_status, 3) << asked.standard_error;
  write_file(root / "empty.lst", "");
  ASSERT_EQ(quillmark({"empty.lst"}).exit_status, 1);

  const UnattendedRun runs = quillmark({"--runs"});
  EXPECT_EQ(runs.exit_status, 0);
  EXPECT_EQ(runs.standard_error, "");
  std::istringstream lines(runs.standard_output);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << runs.standard_output;
  EXPECT_EQ(rows[0],
            "ID  STARTED              CHANGED     LEFT  ENDING              WORKING DIRECTORY  "
            "LIST FILE");
  const std::string where = "  " + root.path().string() + "  ";
  const std::string time = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";
  const std::string expected[] = {
      " 3  " + time + "        0        0  failed            " + where + "empty\\.lst",
      " 2  " + time + "        2        1  finished          " + where + "questions",
      " 1  " + time + "        2        1  finished          " + where + "jobs\\.lst"};
  for (std::size_t row = 0; row < 3; ++row)
    EXPECT_TRUE(std::regex_match(rows[row + 1], std::regex(expected[row]))) << rows[row + 1];
}

TEST_F(Journal, AJournalThatCannotBeMadeStopsTheRunBeforeAnyArchiveIsChanged) {
  make({{"A.ZIP", "Old\r\n"}, {"B.ZIP", "Old\r\n"}});
  // A file where the state directory should be, for root as for anyone; and a read-only
  // directory, which root may write all the same.
  write_file(root / "plain", "a file");
  struct Case {
    fs::path state_home;
    std::string journal;  // the path the failure names
    std::string cause;
  };
  std::vector<Case> cases = {
      {root / "plain", (root / "plain" / "quillmark").string(), "Not a directory"}};
  if (::geteuid() != 0) {
    fs::create_directories(root / "locked");
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back(
        {root / "locked" / "state", (root / "locked" / "state").string(), "Permission denied"});
  }
  for (const Case& c : cases) {
    state_home = c.state_home;
    const UnattendedRun run = run_job();
    EXPECT_TRUE(ended_with_report(run, "Path/File access error")) << c.journal;
    EXPECT_NE(run.standard_error.find("quillmark: " + c.journal +
                                      ": the run's journal cannot be made, so no archive was "
                                      "changed: " +
                                      c.cause + "\n"),
              std::string::npos)
        << run.standard_error;
    for (const auto& [name, state] : made) EXPECT_TRUE(as_made(name)) << c.journal;
  }
  if (fs::exists(root / "locked")) fs::permissions(root / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace quillmark::testing
