// Reading what /proc says a process is doing: its stat line and the call it is blocked in.
#include "dos/console_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/argument_vector.h"
#include "host/host_calls.h"
#include "host/owned_descriptor.h"

namespace quillmark::platform {
namespace {

TEST(ConsoleReader, ReadsTheStatLineWhateverTheNameHolds) {
  EXPECT_EQ(parse_process_status("812 (command) S 800 812 812 34817 812 4194560 96\n"),
            (ProcessStatus{'S', 812}));
  // A program may name itself anything: the fields count from the last parenthesis.
  EXPECT_EQ(parse_process_status("9 (x) R 1 2 3) S 7 8 9 0 0\n"), (ProcessStatus{'S', 9}));
  EXPECT_EQ(parse_process_status("9 (a\nb (c)) T 1 2 -4 0\n"), (ProcessStatus{'T', -4}));
  for (const char* broken : {"", "9 (x", "9 (x) S", "9 (x) S 1 2", "9 (x)  S 1 2 3",
                             "9 (x) S 1 x 3", "9 (x) S 1 2 +3"}) {
    EXPECT_EQ(parse_process_status(broken), std::nullopt) << broken;
  }
}

TEST(ConsoleReader, ReadsTheBlockedCallAndItsDescriptor) {
  EXPECT_EQ(parse_blocked_call("0 0x0 0x7ffd6b8 0x1 0x0 0x0 0x0 0x7ffd 0x7f3a\n"),
            (BlockedCall{0, 0}));
  EXPECT_EQ(parse_blocked_call("7 0x1c 0x1 0xffffffff\n"), (BlockedCall{7, 28}));
  // Blocked outside a call: the number -1, which no wait is.
  const std::optional<BlockedCall> outside = parse_blocked_call("-1 0x7ffd6b8 0x7f3a\n");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->number, -1);
  // A first argument that is no descriptor number, or none at all.
  EXPECT_EQ(parse_blocked_call("0 0xffffffffffffffff 0x1\n"), (BlockedCall{0, -1}));
  EXPECT_EQ(parse_blocked_call("0"), (BlockedCall{0, -1}));
  EXPECT_EQ(parse_blocked_call("running\n"), std::nullopt);
  EXPECT_EQ(parse_blocked_call(""), std::nullopt);
}

std::string proc_text(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// Whether the program, started in a session of its own on a new pseudo-terminal, is seen
/// reading that terminal once it is blocked in a call.
bool seen_reading(std::vector<std::string> program) {
  HostCalls& calls = host_calls();
  const HostResult<PseudoTerminalEnds> ends = calls.open_pseudo_terminal(25, 80);
  if (!ends) throw std::runtime_error("no pseudo-terminal");
  const OwnedDescriptor master(ends->master);
  const OwnedDescriptor slave(ends->slave);
  const dev_t terminal = calls.descriptor_status(slave.get())->st_rdev;
  const std::string terminal_path = "/proc/self/fd/" + std::to_string(slave.get());
  const ArgumentVector arguments(std::move(program));
  const ArgumentVector environment({"PATH=/usr/bin:/bin"});
  HostCalls::TerminalHandles handles;
  handles.terminal_path = terminal_path.c_str();
  const HostResult<pid_t> child =
      calls.spawn_on_terminal(arguments.first(), arguments.get(), environment.get(), handles);
  if (!child) throw std::runtime_error("the program did not start");
  const std::string process = "/proc/" + std::to_string(*child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const auto status = parse_process_status(proc_text(process + "/stat"));
    const auto call = parse_blocked_call(proc_text(process + "/syscall"));
    if ((status && status->state == 'S' && call && call->number >= 0) ||
        std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool seen = session_reads_terminal(*child, terminal, host_calls());
  ::kill(*child, SIGKILL);
  ::waitpid(*child, nullptr, 0);
  return seen;
}

TEST(ConsoleReader, SeesAChildWaitingForItsConsoleAndNoOtherWait) {
  EXPECT_TRUE(seen_reading({"/bin/cat"}));
  EXPECT_FALSE(seen_reading({"/bin/sleep", "10"}));
}

}  // namespace
}  // namespace quillmark::platform
