// What a Unix user gives the real program at the host boundary: list files and piped answers
// with LF line ends, list files named as the host names them, devices and endless pipes
// given as list files, no terminal to ask on, a run nobody watches, a directory's aliases,
// and the shell's prompt after a run with standard output redirected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_process.h"
#include "run_program_on_pty.h"
#include "run_program_unattended.h"
#include "scratch_job.h"
#include "tmux_host_command.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view unix_input_comment = "Comment from a Unix user\r\n";

// A tree with the comment file in CMT and two archives in ZIPS, the working directory at
// its root.
class UnixInput : public ScratchJob {
 protected:
  void SetUp() override {
    write_comment_file(root.path(), unix_input_comment);
    made = archives.make(root / "zips", {"one.zip", "two.zip"});
  }
  std::string lf_list() const { return comment_dir() + "\n" + dos_path(root / "zips") + "\n"; }
  UnattendedRun run(const std::vector<std::string>& arguments,
                    const std::string& standard_input = "/dev/null") const {
    return run_program_unattended(root.path(), arguments, standard_environment(), seconds(30),
                                  standard_input);
  }

  std::vector<std::filesystem::path> made;
};

TEST_F(UnixInput, ListFilesNamedAsTheHostNamesThemWithUnixLineEnds) {
  std::filesystem::create_directories(root / "lists");
  struct Case {
    std::string host_file;  // made under the root
    std::string argument;
  } cases[] = {
      {"my long list.txt", "my long list.txt"},
      {"jobs.2024.list", "jobs.2024.list"},
      {"lower.lst", "lower.lst"},
      {"lists/deep list.txt", (root / "lists" / "deep list.txt").string()},
      // A DOS path still works: the 8.3 name in DOS spelling.
      {"dosname.lst", dos_path(root / "dosname.lst")},
      {"lists/upper.lst", "LISTS\\UPPER.LST"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Archives of their own for each list, in a directory of their own.
    const std::filesystem::path zips = root / ("z" + std::to_string(++number));
    const std::vector<std::filesystem::path> listed = archives.make(zips, {"a.zip", "b.zip"});
    write_file(root / c.host_file, comment_dir() + "\n" + dos_path(zips) + "\n");
    const UnattendedRun result = run({c.argument});
    EXPECT_TRUE(ended_normally(result, 2));
    EXPECT_TRUE(archives.carry(listed, unix_input_comment));
    EXPECT_FALSE(holds_listing_file(root.path()));
  }
}

TEST_F(UnixInput, AnswersPipedInWithUnixLineEnds) {
  write_file(root / "answers.txt", lf_list());
  const UnattendedRun result = run({}, (root / "answers.txt").string());
  EXPECT_TRUE(ended_normally(result, 2));
  EXPECT_TRUE(archives.carry(made, unix_input_comment));
  // Each answer is one line after its prompt, as the user piped it.
  EXPECT_NE(result.standard_output.find("location of QUILLMRK.CMT? " + comment_dir() + "\n"),
            std::string::npos)
      << result.standard_output;
}

// A list file that never ends is refused at once with a report, whatever it is: a device,
// or a pipe that a program keeps writing into. Nothing is changed.
TEST_F(UnixInput, DevicesAndEndlessPipesAreRefusedAsListFiles) {
  for (const std::string device : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
    const UnattendedRun result = run({device});
    EXPECT_TRUE(ended_with_report(result, "Path/File access error")) << device;
    EXPECT_TRUE(archives.carry(made, old_archive_comment)) << device;
  }

  const std::filesystem::path pipe = root / "endless.lst";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(1);
    ::dup2(fd, STDOUT_FILENO);
    const std::string line = dos_path(root / "zips");
    ::execlp("yes", "yes", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(1);
  }
  const UnattendedRun result = run({"endless.lst"});
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  EXPECT_TRUE(ended_with_report(result, "Path/File access error"));
  EXPECT_TRUE(archives.carry(made, old_archive_comment));
}

// With standard input a terminal but TERM=dumb, nothing can read the keys the questions
// wait for: the run is refused at once, before anything is drawn.
TEST_F(UnixInput, NoTerminalToAskOnIsRefusedAtOnce) {
  std::vector<std::string> environment = standard_environment();
  for (std::string& variable : environment)
    if (variable.starts_with("TERM=")) variable = "TERM=dumb";
  ProgramOnPty program(root.path(), {}, environment);
  const std::optional<PtyProgramEnd> end = program.wait_for_end(std::chrono::seconds(10));
  ASSERT_TRUE(end) << "the program waited: " << program.transcript();
  EXPECT_EQ(end->exit_status, 2);
  EXPECT_NE(program.transcript().find("quillmark: no terminal to ask the questions on"),
            std::string::npos)
      << program.transcript();
  EXPECT_EQ(program.transcript().find("\x1b["), std::string::npos) << "nothing was drawn";
  // With a list file the same terminal runs the job, unattended.
  write_list({dos_path(root / "zips")});
  ProgramOnPty with_list(root.path(), {"jobs.lst"}, environment);
  const std::optional<PtyProgramEnd> listed = with_list.wait_for_end(std::chrono::seconds(20));
  ASSERT_TRUE(listed) << with_list.transcript();
  EXPECT_EQ(listed->exit_status, 0) << with_list.transcript();
  EXPECT_TRUE(archives.carry(made, unix_input_comment));
}

// Nobody watches a run without a terminal: its pauses (1 s after each listing, 1 s and 3 s
// at the finish) and the typewriter's tenths of a second pass at once, and it writes the
// same text. Its whole run must take less than the 4 s of the finish's pauses alone, which
// a run that waited them could never do.
TEST_F(UnixInput, AnUnattendedRunTakesNoTimeForItsPauses) {
  write_list({dos_path(root / "zips")});
  const auto start = std::chrono::steady_clock::now();
  const UnattendedRun result = run({"jobs.lst"});
  const auto taken = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(ended_normally(result, 2));
  EXPECT_TRUE(archives.carry(made, unix_input_comment));
  EXPECT_LT(taken, seconds(4));
  EXPECT_NE(result.standard_output.find(
                "DON'T FORGET TO CALL THE VELLORA PROJECT BBS * (555) 010-4478\n"),
            std::string::npos)
      << result.standard_output;
}

TEST_F(UnixInput, AliasesNameTheHostFileOfEachDosNameThatDirShows) {
  archives.make(root / "zips", {"My Long Archive.zip", "another long name.zip"});
  const HostCommandResult aliases = run_host_command(with_scratch_state_command(
      {quillmark_command_line({}).front(), "--aliases", (root / "zips").string()}));
  ASSERT_EQ(aliases.exit_status, 0);
  const HostCommandResult listing = run_host_command(
      {std::string(QUILLMARK_LIBEXEC_DIR) + "/command", "/C", "DIR " + dos_path(root / "zips")});
  ASSERT_EQ(listing.exit_status, 0) << listing.output;
  std::map<std::string, std::string> host_of;
  std::istringstream lines(aliases.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    host_of[line.substr(0, blank)] = line.substr(line.find_first_not_of(' ', blank));
  }
  ASSERT_EQ(host_of.size(), 4u) << aliases.output;
  for (const auto& [dos_name, host_name] : host_of) {
    // DIR shows the name as base and extension in their columns.
    const std::size_t point = dos_name.find('.');
    std::string columns = dos_name.substr(0, point);
    columns.resize(9, ' ');
    if (point != std::string::npos) columns += dos_name.substr(point + 1);
    EXPECT_NE(listing.output.find("\r\n" + columns), std::string::npos) << dos_name << "\n"
                                                                        << listing.output;
    EXPECT_TRUE(std::filesystem::exists(root / "zips" / host_name)) << host_name;
  }
  EXPECT_EQ(host_of["ONE.ZIP"], "one.zip");

  const HostCommandResult missing = run_host_command(with_scratch_state_command(
      {quillmark_command_line({}).front(), "--aliases", (root / "nowhere").string()}));
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.output, "");
}

// With standard output redirected, the text goes to the file and leaves the cursor where
// the screen's drawing did; the shell's prompt must still start a line of its own.
TEST_F(UnixInput, RedirectedOutputLeavesThePromptOnAFreshLine) {
  write_list({dos_path(root / "zips")});
  TmuxProgram program = quillmark_program(root.path());
  program.arguments = {"/bin/sh", "-c", "\"$0\" jobs.lst > out.txt; printf 'PROMPT$ '; sleep 60",
                       quillmark_command_line({}).front()};
  TmuxSession session(program);
  const auto shown = session.wait_for(
      [](const ScreenPicture& picture) {
        for (int row = 1; row <= 25; ++row)
          if (picture.row_text(row).find("PROMPT$") != std::string::npos) return true;
        return false;
      },
      seconds(30));
  ASSERT_TRUE(shown) << session.last_picture().dump();
  for (int row = 1; row <= 25; ++row) {
    const std::string text = shown->row_text(row);
    if (text.find("PROMPT$") != std::string::npos) {
      EXPECT_EQ(text.rfind("PROMPT$ ", 0), 0u) << "row " << row << ": " << text;
    }
  }
  EXPECT_TRUE(archives.carry(made, unix_input_comment));
}

}  // namespace
}  // namespace quillmark::testing
