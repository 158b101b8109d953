// The exit status tells a script how the program ended: 0 after the job's normal end
// (F10 included), 1 after a failure report, 130 after "*Break*", 2 for a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "run_program_on_pty.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view exit_status_comment = "Comment of the exit status tests\r\n";

struct EndingCase {
  const char* name;
  std::vector<std::string> arguments;
  // What standard input holds: the answers typed, as redirected input delivers them.
  std::string typed;
  int status;
  // What the last line of standard output holds; nothing at all for a usage error.
  std::string last_line;
  bool archive_changed;
};

// Cases print as their names, in test lists and failures alike.
void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

std::string last_line(std::string_view output) {
  if (output.ends_with('\n')) output.remove_suffix(1);
  const std::size_t start = output.rfind('\n');
  return std::string(start == std::string_view::npos ? output : output.substr(start + 1));
}

class ExitStatus : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ExitStatus, NamesHowTheRunEnded) {
  const EndingCase& ending = GetParam();
  ShortScratchDirectory root;
  write_comment_file(root.path(), exit_status_comment);
  make_sample_archives(root / "zips", {"A.ZIP"});
  write_list_file(root.path(), {dos_path(root / "zips")});
  const std::filesystem::path typed = root / "typed.txt";
  std::ofstream(typed, std::ios::binary) << ending.typed;

  const UnattendedRun run = run_program_unattended(root.path(), ending.arguments,
                                                   standard_environment(), seconds(60), typed);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, ending.status) << run.standard_error;
  if (ending.status == 2) {
    EXPECT_EQ(run.standard_output, "");
    EXPECT_TRUE(run.standard_error.starts_with("quillmark: ")) << run.standard_error;
    EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
        << run.standard_error;
  } else {
    EXPECT_NE(last_line(run.standard_output).find(ending.last_line), std::string::npos)
        << run.standard_output;
  }
  EXPECT_EQ(archive_comment(root / "zips" / "A.ZIP"),
            ending.archive_changed ? exit_status_comment : old_archive_comment);
  EXPECT_FALSE(holds_listing_file(root.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExitStatus,
    ::testing::Values(
        EndingCase{"NormalEnd", {"jobs.lst"}, "", 0, "Total Processed: 1", true},
        EndingCase{
            "FailureReport", {"missing.lst"}, "", 1, "File not found in module QUILLMRK", false},
        EndingCase{"BreakAtAPrompt", {}, "C:\\ZI\x03", 130, "QUILLMRK.CMT? C:\\ZI*Break*", false},
        EndingCase{"UnknownOption", {"--list", "jobs.lst"}, "", 2, "", false},
        EndingCase{"SecondArgument", {"jobs.lst", "more.lst"}, "", 2, "", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// F10 needs a keyboard, which an unattended run has not: pressed at the first prompt on a
// terminal, it lets the answer be accepted and then ends the job early, as a normal end.
TEST(ExitStatusAfterTheAbortKey, IsZero) {
  ShortScratchDirectory root;
  ProgramOnPty terminal(root.path(), {}, standard_environment());
  ASSERT_TRUE(terminal.wait_for({"location of QUILLMRK.CMT", "\x1b[?25h"}, seconds(15)))
      << terminal.transcript();
  terminal.type("\x1b[21~");  // F10
  terminal.type("\x1b[13u");  // Enter, as the kitty keyboard protocol sends it
  const auto end = terminal.wait_for_end(seconds(30));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_status, 0);
  EXPECT_NE(terminal.transcript().find("Total Processed: "), std::string::npos);
  EXPECT_EQ(terminal.transcript().find("location of files to be updated"), std::string::npos)
      << "the second prompt came after F10";
}

}  // namespace
}  // namespace quillmark::testing
