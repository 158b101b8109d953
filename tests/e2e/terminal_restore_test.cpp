// Every way out of the program gives the terminal back: run from a shell in a tmux pane,
// the terminal's settings are the same after the program as before it, the cursor is shown
// again, the shell's prompt follows below the program's last picture, and a line the user
// types then reaches the shell as plain characters.
#include <gtest/gtest.h>
#include <signal.h>

#include "run_program_in_pane.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view key_wait_text = "Hit any key to return to system";

constexpr std::string_view restored_comment = "Restored\r\n";

/// A row of `picture` above `row` that holds `text`.
bool shown_above(const ScreenPicture& picture, int row, std::string_view text) {
  for (int above = 1; above < row; ++above)
    if (picture.row_text(above).find(text) != std::string::npos) return true;
  return false;
}

/// After the program: status, settings, cursor and prompt, and a line read by the shell.
void expect_terminal_given_back(ProgramInPane& pane, int expected_status,
                                std::string_view last_text) {
  const std::optional<ScreenPicture> after = pane.wait_for_prompt(seconds(30));
  ASSERT_TRUE(after) << "no prompt after the program\n" << pane.session().last_picture().dump();
  EXPECT_EQ(pane.program_status(), expected_status);
  EXPECT_EQ(pane.settings_after(), pane.settings_before());

  const int row = ProgramInPane::prompt_row(*after);
  EXPECT_TRUE(after->cursor_visible) << after->dump();
  EXPECT_EQ(after->cursor_row, row);
  EXPECT_EQ(after->cursor_column, static_cast<int>(pane_prompt.size()) + 1);
  // The program's last picture stays above the prompt, and nothing of it below.
  EXPECT_TRUE(shown_above(*after, row, last_text)) << after->dump();
  for (int below = row + 1; below <= 25; ++below)
    EXPECT_EQ(after->row_text(below).find_first_not_of(' '), std::string::npos)
        << "row " << below << "\n"
        << after->dump();

  EXPECT_EQ(pane.line_read_after("plain text", seconds(5)), "plain text");
}

/// Waits until the key wait's question stands and the cursor waits with it; then one key.
void answer_key_wait(ProgramInPane& pane) {
  const auto asking = pane.session().wait_for(
      [](const ScreenPicture& picture) {
        for (int row = 12; row <= 25; ++row)
          if (picture.row_text(row).starts_with(key_wait_text)) return picture.cursor_visible;
        return false;
      },
      seconds(15));
  ASSERT_TRUE(asking) << pane.session().last_picture().dump();
  pane.session().send_keys({"x"});
}

TEST(TerminalRestore, NormalEnd) {
  ShortScratchDirectory root;
  make_sample_archives(root / "zips", {"A.ZIP"});
  write_comment_file(root.path(), restored_comment);
  write_list_file(root.path(), {dos_path(root / "zips")});
  ProgramInPane pane(root.path(), {"jobs.lst"}, standard_environment());
  expect_terminal_given_back(pane, 0, "Total Processed: 1");
  EXPECT_EQ(archive_comment(root / "zips" / "A.ZIP"), restored_comment);
}

TEST(TerminalRestore, FailureReport) {
  ShortScratchDirectory root;
  ProgramInPane pane(root.path(), {"missing.lst"}, standard_environment());
  answer_key_wait(pane);
  expect_terminal_given_back(pane, 1, key_wait_text);
}

TEST(TerminalRestore, BreakEnding) {
  ShortScratchDirectory root;
  ProgramInPane pane(root.path(), {}, standard_environment());
  ASSERT_TRUE(pane.session().wait_for(
      [](const ScreenPicture& picture) {
        return picture.row_text(16).find("location of QUILLMRK.CMT? ") != std::string::npos &&
               picture.cursor_visible;
      },
      seconds(15)))
      << pane.session().last_picture().dump();
  pane.session().send_text("C:\\ZI");
  pane.session().send_keys({"C-c"});
  answer_key_wait(pane);
  expect_terminal_given_back(pane, 130, "C:\\ZI*Break*");
}

class TerminalRestoreSignal : public ::testing::TestWithParam<int> {};

// The signal comes while the program shows its last total and waits: the terminal is raw,
// the cursor hidden and the keyboard thread reading.
TEST_P(TerminalRestoreSignal, FromOutsideWhileTheProgramWaits) {
  const int signal_number = GetParam();
  ShortScratchDirectory root;
  write_comment_file(root.path(), restored_comment);
  write_list_file(root.path());
  ProgramInPane pane(root.path(), {"jobs.lst"}, standard_environment());
  const std::optional<pid_t> program = pane.program_id(seconds(10));
  ASSERT_TRUE(program);
  ASSERT_TRUE(pane.session().wait_for(
      [](const ScreenPicture& picture) {
        return picture.row_text(20).find("Total Processed: 0") != std::string::npos &&
               !picture.cursor_visible;
      },
      seconds(20)))
      << pane.session().last_picture().dump();
  ASSERT_EQ(::kill(*program, signal_number), 0);
  expect_terminal_given_back(pane, 128 + signal_number, "Total Processed: 0");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRestoreSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGSEGV),
                         [](const auto& test_case) {
                           return std::string(sigabbrev_np(test_case.param));
                         });

// While an outside command runs the keyboard is handed over and the child has the program's
// own pseudo-terminal; a signal then still gives the user's terminal back.
TEST(TerminalRestore, SignalWhileACommandRuns) {
  ShortScratchDirectory root;
  make_sample_archives(root / "zips", {"A.ZIP"});
  write_comment_file(root.path(), restored_comment);
  write_list_file(root.path(), {dos_path(root / "zips")});
  ProgramInPane pane(root.path(), {"jobs.lst"},
                     standard_environment_with(install_test_interpreter(
                         root / "interp", ArchiverPlacement::beside_interpreter, 20000)));
  const std::optional<pid_t> program = pane.program_id(seconds(10));
  ASSERT_TRUE(program);
  ASSERT_TRUE(pane.session().wait_for(
      [](const ScreenPicture& picture) {
        for (int row = 12; row <= 24; ++row)
          if (picture.row_text(row).find("Comment File: ") != std::string::npos) return true;
        return false;
      },
      seconds(20)))
      << pane.session().last_picture().dump();
  // The archiver ends at once; the interpreter lingers after it.
  ASSERT_TRUE(pane.session().wait_for(
      [&](const ScreenPicture&) {
        return archive_comment(root / "zips" / "A.ZIP") == restored_comment;
      },
      seconds(10)));
  ASSERT_EQ(::kill(*program, SIGTERM), 0);
  expect_terminal_given_back(pane, 128 + SIGTERM, "Comment File: ");
}

}  // namespace
}  // namespace quillmark::testing
