// On a terminal with the kitty keyboard protocol, every way out pops what the program
// pushed, shows the cursor again and gives back the terminal's settings. The terminal is a
// pseudo-terminal that the test plays, so it can see every byte the program sends.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "run_program_on_pty.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view push = "\x1b[>27u";
constexpr std::string_view pop = "\x1b[<u";
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view frame_begin = "\x1b[?2026h";
constexpr std::string_view frame_end = "\x1b[?2026l";
constexpr std::string_view device_attributes_query = "\x1b[c";
// Keys as the kitty protocol with all keys as escape codes sends them.
constexpr std::string_view key_x = "\x1b[120u";
constexpr std::string_view key_ctrl_c = "\x1b[99;5u";

constexpr std::string_view restored_comment = "Restored\r\n";

void write_comment_only_list(const ShortScratchDirectory& root) {
  write_comment_file(root.path(), restored_comment);
  write_list_file(root.path());
}

void expect_given_back(ProgramOnPty& terminal) {
  const std::string sent = terminal.transcript();
  const std::size_t pushes = count_of(sent, push);
  EXPECT_GE(pushes, 1u) << "the protocol was never pushed";
  EXPECT_EQ(count_of(sent, pop), pushes);
  EXPECT_GT(sent.rfind(pop), sent.rfind(push));
  EXPECT_NE(sent.rfind(show_cursor), std::string::npos);
  EXPECT_GT(sent.rfind(show_cursor), sent.rfind(hide_cursor));
  // Every frame ends the synchronized output it began, and nothing ends one more.
  EXPECT_EQ(count_of(sent, frame_end), count_of(sent, frame_begin));
  EXPECT_TRUE(same_settings(terminal.settings_now(), terminal.settings_before()));
}

TEST(TerminalRestoreKeyboardProtocol, NormalEndAroundCommands) {
  ShortScratchDirectory root;
  write_comment_only_list(root);
  make_sample_archives(root / "zips", {"A.ZIP", "B.ZIP"});
  write_list_file(root.path(), {dos_path(root / "zips")});
  ProgramOnPty terminal(root.path(), {"jobs.lst"}, standard_environment());

  const auto end = terminal.wait_for_end(seconds(40));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_status, 0);
  expect_given_back(terminal);
  // Pushed once for the whole run, the three commands included, and asked no more than
  // at the start and at the end.
  EXPECT_EQ(count_of(terminal.transcript(), push), 1u);
  EXPECT_EQ(count_of(terminal.transcript(), device_attributes_query), 2u);
  EXPECT_EQ(archive_comment(root / "zips" / "B.ZIP"), restored_comment);
}

TEST(TerminalRestoreKeyboardProtocol, FailureReport) {
  ShortScratchDirectory root;
  ProgramOnPty terminal(root.path(), {"missing.lst"}, standard_environment());
  ASSERT_TRUE(
      terminal.wait_for({"File", "not", "found", "Hit", "system", show_cursor}, seconds(15)))
      << terminal.transcript();
  terminal.type(key_x);
  const auto end = terminal.wait_for_end(seconds(10));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_status, 1);
  expect_given_back(terminal);
}

TEST(TerminalRestoreKeyboardProtocol, BreakEnding) {
  ShortScratchDirectory root;
  ProgramOnPty terminal(root.path(), {}, standard_environment());
  ASSERT_TRUE(terminal.wait_for({"location of QUILLMRK.CMT", show_cursor}, seconds(15)))
      << terminal.transcript();
  terminal.type(key_ctrl_c);
  ASSERT_TRUE(terminal.wait_for({"*Break*", "Hit", "system", show_cursor}, seconds(10)));
  terminal.type(key_x);
  const auto end = terminal.wait_for_end(seconds(10));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_status, 130);
  expect_given_back(terminal);
}

class TerminalRestoreKeyboardProtocolSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminalRestoreKeyboardProtocolSignal, PopsOnTheSignal) {
  ShortScratchDirectory root;
  write_comment_only_list(root);
  ProgramOnPty terminal(root.path(), {"jobs.lst"}, standard_environment());
  ASSERT_TRUE(
      terminal.wait_for({push, "ZIP COMMENT CHANGE UTILITY 1.0", hide_cursor}, seconds(15)));
  ASSERT_EQ(::kill(terminal.program_id(), GetParam()), 0);
  const auto end = terminal.wait_for_end(seconds(10));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal_number, GetParam());
  expect_given_back(terminal);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRestoreKeyboardProtocolSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGSEGV),
                         [](const auto& test_case) {
                           return std::string(sigabbrev_np(test_case.param));
                         });

// The protocol stays pushed while a command runs; a signal then pops it.
TEST(TerminalRestoreKeyboardProtocol, SignalWhileACommandRuns) {
  ShortScratchDirectory root;
  write_comment_only_list(root);
  make_sample_archives(root / "zips", {"A.ZIP"});
  write_list_file(root.path(), {dos_path(root / "zips")});
  ProgramOnPty terminal(root.path(), {"jobs.lst"},
                        standard_environment_with(install_test_interpreter(
                            root / "interp", ArchiverPlacement::beside_interpreter, 20000)));
  // The archiver has ended; the interpreter lingers after it.
  ASSERT_TRUE(terminal.wait_for({"Comment File: "}, seconds(20))) << terminal.transcript();
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (archive_comment(root / "zips" / "A.ZIP") != restored_comment &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(archive_comment(root / "zips" / "A.ZIP"), restored_comment);
  ASSERT_EQ(::kill(terminal.program_id(), SIGTERM), 0);
  const auto end = terminal.wait_for_end(seconds(10));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal_number, SIGTERM);
  expect_given_back(terminal);
}

}  // namespace
}  // namespace quillmark::testing
