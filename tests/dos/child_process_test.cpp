// A host program on the program's own pseudo-terminal: its handles and terminal, its
// output carried exactly and completely, keys passed to it, and the ways it fails to start.
#include "dos/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "support/recording_console.h"
#include "support/test_interpreter.h"

namespace quillmark::platform {
namespace {

using testing::file_contents;
using testing::HandleRedirection;
using testing::RecordingConsole;
using testing::ScratchDirectory;
using testing::test_interpreter_path;

ChildProgram interpreter(std::string command_text) {
  ChildProgram program;
  program.path = test_interpreter_path();
  program.arguments = {"/C", std::move(command_text)};
  program.environment = {"TERM=dumb", "QUILLMARK_PROBE=here"};
  return program;
}

TEST(ChildProcess, GetsTheScreensTerminalAndOnlyTheEnvironmentGiven) {
  const struct {
    const char* command;
    const char* expected;
  } cases[] = {
      {"TERMINAL", "25x80 dumb\r\r\n"}, {"ENV QUILLMARK_PROBE", "here\r\r\n"},
      {"ENV HOME", "(none)\r\r\n"},     {"HANDLES", "HANDLES 1 1 1\r\r\n"},
      {"ARGS", "[/C][ARGS]\r\r\n"},
  };
  for (const auto& probe : cases) {
    RecordingConsole console;
    EXPECT_EQ(run_on_pseudo_terminal(interpreter(probe.command), console, -1, host_calls()).outcome,
              ChildOutcome::ended);
    EXPECT_EQ(console.received, probe.expected) << probe.command;
  }
}

TEST(ChildProcess, PassesRedirectedHandlesOnAsTheyAre) {
  ScratchDirectory scratch;
  const std::string input = scratch.write_file("input.txt", "from the file\n");
  const std::string output = scratch.file("output.txt");
  RecordingConsole console;
  {
    const HandleRedirection redirected_input(0, input, O_RDONLY);
    const HandleRedirection redirected_output(1, output, O_WRONLY | O_CREAT | O_TRUNC);
    ChildProgram program = interpreter("HANDLES");
    program.standard_input = HandleConnection::inherited;
    program.standard_output = HandleConnection::inherited;
    run_on_pseudo_terminal(program, console, -1, host_calls());
    program.arguments[1] = "READ";
    run_on_pseudo_terminal(program, console, -1, host_calls());
  }
  EXPECT_EQ(file_contents(output), "HANDLES 0 0 1\r\n[from the file]\r\n");
  EXPECT_EQ(console.received, "");
}

TEST(ChildProcess, CarriesEveryByteAsATerminalShowsItUpToTheExit) {
  // Every byte as written, but a line feed, which a terminal shows as a new line.
  RecordingConsole console;
  run_on_pseudo_terminal(interpreter(R"(WRITE a\nb\r\n\x01\x1b[0m)"), console, -1, host_calls());
  EXPECT_EQ(console.received, "a\r\nb\r\r\n\x01\x1b[0m");

  // The last bytes are written just before the child ends; repeated to give a race a chance.
  std::string expected;
  for (int index = 0; index < 200000; ++index) expected += static_cast<char>('0' + index % 10);
  expected += "END";
  for (int run = 0; run < 10; ++run) {
    RecordingConsole flooded;
    run_on_pseudo_terminal(interpreter("FLOOD 200000"), flooded, -1, host_calls());
    ASSERT_EQ(flooded.received.size(), expected.size()) << "run " << run;
    ASSERT_EQ(flooded.received, expected) << "run " << run;
    ASSERT_FALSE(flooded.shown.empty());
    EXPECT_EQ(flooded.shown.back(), expected);
  }
}

// Keys for the child, typed by the test: what is written here the run passes on.
class TypedKeys {
 public:
  TypedKeys() {
    if (::pipe(ends_) != 0) ADD_FAILURE() << "pipe failed";
  }
  ~TypedKeys() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  TypedKeys(const TypedKeys&) = delete;
  TypedKeys& operator=(const TypedKeys&) = delete;

  int fd() const { return ends_[0]; }
  void type(std::string_view bytes) const {
    EXPECT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the run left in the pipe, not taken at all.
  std::string untaken() const {
    std::string bytes;
    char buffer[256];
    for (pollfd ready{ends_[0], POLLIN, 0}; ::poll(&ready, 1, 0) == 1;) {
      const ssize_t got = ::read(ends_[0], buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(ChildProcess, ShowsOutputWhileItArrives) {
  // The child writes its second half only after a key that is typed once the first half is
  // shown: shown only at the end, the first half would never be, and the key never come.
  TypedKeys keys;
  RecordingConsole console;
  console.after_show = [&keys](const std::string& received) {
    if (received == "a") keys.type("\r");
  };
  run_on_pseudo_terminal(interpreter("HALVES"), console, keys.fd(), host_calls());
  EXPECT_EQ(console.received, "a\r\nb");  // the typed Enter, echoed
  bool shown_before_the_end = false;
  for (const std::string& moment : console.shown) shown_before_the_end |= moment == "a";
  EXPECT_TRUE(shown_before_the_end);
}

TEST(ChildProcess, PassesTypedKeysEchoedAndCtrlCInterrupts) {
  TypedKeys keys;
  keys.type("abc\r");
  RecordingConsole console;
  const ChildRun run =
      run_on_pseudo_terminal(interpreter("READ"), console, keys.fd(), host_calls());
  // The terminal echoes what the child reads, as a terminal does, its Enter a new line.
  EXPECT_EQ(console.received, "abc\r\n[abc]\r\r\n");
  EXPECT_EQ(run.unread_keys, "");

  // Ctrl+C once the child is ready for it, while it reads nothing: the terminal makes it
  // the child's SIGINT.
  RecordingConsole interrupted;
  interrupted.after_show = [&keys, typed = false](const std::string& received) mutable {
    if (typed || !received.ends_with("ready\r\r\n")) return;
    keys.type("\x03");
    typed = true;
  };
  run_on_pseudo_terminal(interpreter("CATCH"), interrupted, keys.fd(), host_calls());
  EXPECT_EQ(interrupted.received, "ready\r\r\n^C[interrupted]\r\r\n");
}

TEST(ChildProcess, TypedKeysWaitUntilTheChildReadsAndWhatItLeavesComesBack) {
  const struct {
    const char* command;
    const char* typed;
    const char* shown;
    const char* unread;
  } cases[] = {
      // Read one line of two: the second is neither echoed nor lost.
      {"READ", "one\rtwo\r", "one\r\n[one]\r\r\n", "two\r"},
      // Read nothing: nothing shows, and every key comes back, a sequence whole.
      {"SLEEP 300", "xy\x1b[Az\r", "", "xy\x1b[Az\r"},
      {"ECHO done", "late", "done\r\r\n", "late"},
      // A program in raw mode reads one key of the two it was given; the other comes back.
      {"KEY", "yn", "[y]\r\n", "n"},
  };
  for (const auto& probe : cases) {
    TypedKeys keys;
    keys.type(probe.typed);
    RecordingConsole console;
    const ChildRun run =
        run_on_pseudo_terminal(interpreter(probe.command), console, keys.fd(), host_calls());
    EXPECT_EQ(console.received, probe.shown) << probe.command;
    // Taken and never given, then those the run never took: all typed keys come back.
    EXPECT_EQ(run.unread_keys + keys.untaken(), probe.unread) << probe.command;
  }
}

TEST(ChildProcess, LinesTypedAheadReachTheChildOneAtATimeAsItAsks) {
  // Two questions answered ahead: each answer shows after its own question.
  TypedKeys keys;
  keys.type("one\rtwo\r");
  RecordingConsole console;
  const ChildRun run =
      run_on_pseudo_terminal(interpreter("ASK 2"), console, keys.fd(), host_calls());
  EXPECT_EQ(console.received, "? one\r\n[one]\r\r\n? two\r\n[two]\r\r\n");
  EXPECT_EQ(run.unread_keys, "");
}

TEST(ChildProcess, DoesNotWaitForAProgramTheChildLeftRunning) {
  // The program left behind holds the console for a minute: the run ends with the child,
  // while that program still runs and before anything it writes.
  ScratchDirectory scratch;
  const std::string recorded = scratch.file("left_running");
  RecordingConsole console;
  run_on_pseudo_terminal(interpreter("BACKGROUND " + recorded), console, -1, host_calls());
  const pid_t left_running = std::stoi("0" + file_contents(recorded));
  ASSERT_GT(left_running, 0);
  EXPECT_EQ(::kill(left_running, 0), 0) << "the program left running has ended";
  ::kill(left_running, SIGKILL);
  EXPECT_EQ(console.received, "started\r\r\n");
}

/// Host calls with one of them made to fail.
class StartFailingCalls final : public HostCalls {
 public:
  enum class Step { open_pseudo_terminal, spawn, wait };
  StartFailingCalls(Step step, int error) : step_(step), error_(error) {}

  HostResult<PseudoTerminalEnds> open_pseudo_terminal(int rows, int columns) override {
    if (step_ == Step::open_pseudo_terminal) return HostError{"openpty", error_};
    return HostCalls::open_pseudo_terminal(rows, columns);
  }
  // With Step::wait, three of every four waits for output or for the child are interrupted.
  HostResult<int> wait_until_ready(std::span<pollfd> descriptors, int timeout_ms) override {
    if (step_ == Step::wait && interrupted_polls_++ % 4 != 3) return HostError{"poll", error_};
    return HostCalls::wait_until_ready(descriptors, timeout_ms);
  }
  HostResult<pid_t> wait_for_child(pid_t process, int options, int* status) override {
    if (step_ == Step::wait && interrupted_waits_++ % 4 != 3) return HostError{"waitpid", error_};
    return HostCalls::wait_for_child(process, options, status);
  }
  HostResult<pid_t> spawn_on_terminal(const char* path, char* const* arguments,
                                      char* const* environment,
                                      const TerminalHandles& handles) override {
    if (step_ == Step::spawn) return HostError{"posix_spawn", error_};
    return HostCalls::spawn_on_terminal(path, arguments, environment, handles);
  }

 private:
  Step step_;
  int error_;
  int interrupted_polls_ = 0;
  int interrupted_waits_ = 0;
};

TEST(ChildProcess, TellsLackOfMemoryFromOtherStartFailuresBeforeAnyOutput) {
  using Step = StartFailingCalls::Step;
  const struct {
    Step step;
    int error;
    ChildOutcome expected;
  } cases[] = {
      {Step::spawn, ENOMEM, ChildOutcome::out_of_memory},
      {Step::spawn, EAGAIN, ChildOutcome::out_of_memory},
      {Step::spawn, ENOENT, ChildOutcome::not_startable},
      {Step::spawn, EACCES, ChildOutcome::not_startable},
      {Step::open_pseudo_terminal, ENOENT, ChildOutcome::not_startable},
      {Step::open_pseudo_terminal, EAGAIN, ChildOutcome::out_of_memory},
  };
  for (const auto& failure : cases) {
    StartFailingCalls calls(failure.step, failure.error);
    RecordingConsole console;
    EXPECT_EQ(run_on_pseudo_terminal(interpreter("ECHO never"), console, -1, calls).outcome,
              failure.expected)
        << static_cast<int>(failure.step) << " " << failure.error;
    EXPECT_EQ(console.received, "");
    EXPECT_TRUE(console.shown.empty());
  }
}

TEST(ChildProcess, WaitsInterruptedBySignalsAreTakenUpAgain) {
  // Three of every four waits fail with EINTR: the output is still carried whole, and the
  // run ends only once the child has.
  StartFailingCalls calls(StartFailingCalls::Step::wait, EINTR);
  RecordingConsole console;
  EXPECT_EQ(run_on_pseudo_terminal(interpreter("ECHO started"), console, -1, calls).outcome,
            ChildOutcome::ended);
  EXPECT_EQ(console.received, "started\r\r\n");
}

TEST(ChildProcess, AProgramThatIsMissingOrNotExecutableDoesNotStart) {
  ScratchDirectory scratch;
  const std::string plain_file = scratch.write_file("PLAIN.COM", "MZ");
  ::chmod(plain_file.c_str(), 0644);
  for (const std::string& path : {scratch.file("MISSING.COM"), plain_file, scratch.path()}) {
    ChildProgram program = interpreter("ECHO never");
    program.path = path;
    RecordingConsole console;
    EXPECT_EQ(run_on_pseudo_terminal(program, console, -1, host_calls()).outcome,
              ChildOutcome::not_startable)
        << path;
    EXPECT_EQ(console.received, "");
  }
}

}  // namespace
}  // namespace quillmark::platform
