// Running a command line through the interpreter: the length limit, which interpreter is
// started, where its output lands on the screen, where the console carries on, and how a
// start that fails ends the program.
#include "services/run_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/failure.h"
#include "support/host_files.h"
#include "support/recording_renderer.h"
#include "support/test_interpreter.h"

namespace quillmark::services {
namespace {

using testing::file_contents;
using testing::HandleRedirection;
using testing::RecordingRenderer;
using testing::ScratchDirectory;

class CountingKeyboard final : public platform::KeyboardControl {
 public:
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  int suspends = 0;
  int resumes = 0;
};

/// The program as it stands when the job runs a command: the working area of rows 12 to
/// 24 on a white background, the bundled interpreter standing in for \COMMAND.COM, and
/// drive C: at the scratch directory.
class RunCommand : public ::testing::Test {
 protected:
  RunCommand() {
    program_.environment = {"PATH=/usr/bin:/bin", "QUILLMARK_PROBE=here", "TERM=xterm"};
    program_.companion_directory = testing::test_companion_directory();
    console_.set_colour(0, 7);
    console_.clear_viewport();
    console_.set_viewport(12, 24);
    renderer_.frames.clear();
  }

  /// Drive C: is the scratch directory; other drives do not exist.
  std::optional<std::string> resolve(std::string_view dos_path) const {
    std::string path(dos_path);
    if (path.size() >= 2 && path[1] == ':') {
      if (path[0] != 'C' && path[0] != 'c') return std::nullopt;
      path.erase(0, 2);
    }
    for (char& character : path) {
      if (character == '\\') character = '/';
    }
    return drive_c_.path() + (path.starts_with('/') ? "" : "/") + path;
  }

  CommandServices services(platform::HostCalls& calls = platform::host_calls(),
                           int keyboard_fd = -1) {
    return CommandServices{
        .console = console_,
        .renderer = renderer_,
        .keyboard = keyboard_,
        .key_handler = key_handler_,
        .console_flags = flags_,
        .program = program_,
        .resolve_host_path = [this](std::string_view path) { return resolve(path); },
        .keyboard_fd = keyboard_fd,
        .calls = calls,
        .bundled_programs = bundled_programs_,
        .files = host_files_.files,
        .pacing = pacing_,
    };
  }

  void run(std::string_view command_text) { run_command(services(), command_text); }

  /// The failure that running `command_text` ends the program with, if any.
  std::optional<Failure> failure_of(std::string_view command_text,
                                    platform::HostCalls& calls = platform::host_calls()) {
    try {
      run_command(services(calls), command_text);
    } catch (const ProgramEnding& ending) {
      return ending.failure;
    }
    return std::nullopt;
  }

  std::string row_text(int row, int column, int length) const {
    std::string text;
    for (int index = 0; index < length; ++index)
      text += static_cast<char>(display_.at(row, column + index).character);
    return text;
  }

  void put_text(int row, std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index)
      display_.at(row, 1 + static_cast<int>(index)).character =
          static_cast<std::uint8_t>(text[index]);
  }

  ScratchDirectory drive_c_;
  platform::Display display_;
  platform::MemorySink standard_output_;
  console::TextConsole console_{display_, standard_output_, console::PrintRoute::screen};
  RecordingRenderer renderer_;
  CountingKeyboard keyboard_;
  platform::KeyboardHandler key_handler_;
  testing::HostFiles host_files_;
  ScreenPacing pacing_;
  // The stand-in interpreter is no bundled one: every command is started.
  std::string bundled_programs_;
  platform::ConsoleFlags flags_;
  platform::ProgramInfo program_;
};

TEST_F(RunCommand, RunsACommandOf124CharactersAndStartsNothingFor125) {
  ScratchDirectory scratch;
  // "TOUCH path", the path made as long as the text needs.
  const auto touch_command = [&](std::size_t length) {
    const std::size_t fixed = std::string("TOUCH ").size() + scratch.path().size() + 1;
    return "TOUCH " + scratch.file(std::string(length - fixed, 'x'));
  };
  const std::string too_long = touch_command(125);
  EXPECT_EQ(failure_of(too_long), Failure::illegal_function_call);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  EXPECT_EQ(keyboard_.suspends, 0);
  EXPECT_TRUE(renderer_.frames.empty());

  const std::string longest = touch_command(124);
  EXPECT_EQ(failure_of(longest), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(longest.substr(6)));
}

TEST_F(RunCommand, GivesTheInterpreterSlashCAndTheTextUnsplit) {
  console_.move_cursor(12, 1);
  run("ARGS  two  blanks ");
  EXPECT_EQ(row_text(12, 1, 26), "[/C][ARGS  two  blanks ]  ");
}

TEST_F(RunCommand, GivesTheChildTheProgramsEnvironmentOnAPlainTerminal) {
  console_.move_cursor(12, 1);
  run("ENV QUILLMARK_PROBE");
  run("TERMINAL");
  EXPECT_EQ(row_text(12, 1, 4), "here");
  EXPECT_EQ(row_text(13, 1, 10), "25x80 dumb");
}

TEST_F(RunCommand, OutputLandsAtTheConsolesPositionAndTheConsoleCarriesOnFromTheChilds) {
  console_.move_cursor(15, 10);
  run("WRITE hello");
  EXPECT_EQ(row_text(15, 8, 9), "  hello  ");
  // Written into the cells as they were: the working area's black on white.
  EXPECT_EQ(display_.at(15, 10).attribute, 0x70);
  EXPECT_EQ(console_.row(), 15);
  EXPECT_EQ(console_.column(), 15);
  console_.print_text("!");
  EXPECT_EQ(row_text(15, 10, 6), "hello!");

  run("ECHO next");
  EXPECT_EQ(row_text(15, 16, 4), "next");
  EXPECT_EQ(console_.row(), 16);
  EXPECT_EQ(console_.column(), 1);
}

TEST_F(RunCommand, ShowsTheCursorOnceTheChildWritesAndHidesItAfter) {
  console_.move_cursor(20, 5);
  run("TICK");
  ASSERT_GE(renderer_.frames.size(), 3u);
  const platform::Cursor& before = renderer_.frames.front().cursor;
  EXPECT_FALSE(before.visible);
  EXPECT_EQ(before.row, 20);
  EXPECT_EQ(before.column, 5);
  EXPECT_EQ(renderer_.frames.front().rows[19].substr(4, 2), "  ");
  // The first half of the output is on the terminal before the child has ended, with the
  // cursor shown after it.
  bool partly_shown = false;
  for (const auto& frame : renderer_.frames) {
    if (frame.rows[19].substr(4, 2) != "a ") continue;
    partly_shown = true;
    EXPECT_TRUE(frame.cursor.visible);
    EXPECT_EQ(frame.cursor.column, 6);
    EXPECT_EQ(frame.cursor.shape, platform::CursorShape::user);
  }
  EXPECT_TRUE(partly_shown);
  const auto& last = renderer_.frames.back();
  EXPECT_FALSE(last.cursor.visible);
  EXPECT_EQ(last.rows[19].substr(4, 2), "ab");
}

TEST_F(RunCommand, ShowsTheCursorOnceTheChildWaitsToReadBeforeItWrites) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  console_.move_cursor(20, 5);
  // The line is typed once the child has waited a while: its wait is seen before that.
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    [[maybe_unused]] const ssize_t written = ::write(keys[1], "x\n", 2);
  });
  run_command(services(platform::host_calls(), keys[0]), "READ");
  typist.join();
  ::close(keys[0]);
  ::close(keys[1]);
  EXPECT_EQ(row_text(20, 5, 3), "[x]");
  bool shown_before_output = false;
  for (const auto& frame : renderer_.frames) {
    shown_before_output |= frame.cursor.visible && frame.rows[19].substr(4, 3) == "   ";
  }
  EXPECT_TRUE(shown_before_output);
  EXPECT_FALSE(renderer_.frames.back().cursor.visible);
}

TEST_F(RunCommand, ASilentChildNeverShowsTheCursor) {
  console_.move_cursor(20, 5);
  run("SLEEP 100");
  ASSERT_FALSE(renderer_.frames.empty());
  for (const auto& frame : renderer_.frames) EXPECT_FALSE(frame.cursor.visible);
}

TEST_F(RunCommand, ALineFeedOnRow25ScrollsTheWholeScreenThenTheConsoleEndsTheLine) {
  put_text(1, "TOP1");
  put_text(2, "TOP2");
  console_.move_cursor(24, 1);
  run(R"(WRITE A\r\nB\r\n)");
  // The child's second line feed scrolled rows 1 to 25; the cursor it left on row 25 made
  // the console end the line, which scrolled its viewport.
  EXPECT_EQ(row_text(1, 1, 4), "TOP2");
  EXPECT_EQ(row_text(22, 1, 2), "A ");
  EXPECT_EQ(row_text(23, 1, 2), "B ");
  EXPECT_EQ(row_text(24, 1, 2), "  ");
  EXPECT_EQ(row_text(25, 1, 2), "  ");
  EXPECT_EQ(console_.row(), 24);
  EXPECT_EQ(console_.column(), 1);
}

TEST_F(RunCommand, OutputWrittenJustBeforeTheExitIsNotLost) {
  console_.move_cursor(12, 1);
  run("FLOOD 1000");
  // 1000 bytes from row 12, column 1 fill 12 rows and 40 cells; END follows.
  EXPECT_EQ(row_text(24, 38, 7), "789END ");
  EXPECT_EQ(console_.row(), 24);
  EXPECT_EQ(console_.column(), 44);
}

TEST_F(RunCommand, IgnoresTheCommandsExitStatusAndComplaints) {
  console_.move_cursor(12, 1);
  EXPECT_EQ(failure_of("EXIT 3"), std::nullopt);
  EXPECT_EQ(failure_of("NO-SUCH-COMMAND"), std::nullopt);
  EXPECT_EQ(row_text(12, 1, 24), "Bad command or file name");
  EXPECT_EQ(keyboard_.suspends, 2);
  EXPECT_EQ(keyboard_.resumes, 2);
}

TEST_F(RunCommand, PassesHandlesRedirectedAtStartOnAsTheyAre) {
  ScratchDirectory scratch;
  const std::string output = scratch.file("output.txt");
  const std::string input = scratch.file("input.txt");
  std::ofstream(input) << "typed into a file\n";
  console_.move_cursor(12, 1);
  {
    flags_.output_is_console = false;
    const HandleRedirection redirected(1, output, O_WRONLY | O_CREAT | O_TRUNC);
    run("ECHO to the file");
    run("HANDLES");
  }
  EXPECT_EQ(file_contents(output), "to the file\r\nHANDLES 1 0 1\r\n");
  EXPECT_EQ(row_text(12, 1, 8), std::string(8, ' '));

  flags_ = {.input_is_console = false, .output_is_console = true};
  const HandleRedirection redirected(0, input, O_RDONLY);
  run("READ");
  EXPECT_EQ(row_text(12, 1, 19), "[typed into a file]");
}

TEST_F(RunCommand, AnInterpreterThatCannotStartEndsTheProgramAndGivesTheMachineBack) {
  const std::string not_executable = drive_c_.write_file("PLAIN.COM", "MZ");
  ::chmod(not_executable.c_str(), 0644);
  const struct {
    const char* comspec;
    Failure expected;
  } cases[] = {
      {"COMSPEC=C:\\DOS\\COMMAND.COM", Failure::illegal_function_call},  // no such file
      {"COMSPEC=C:\\PLAIN.COM", Failure::illegal_function_call},         // not a program
      {"COMSPEC=D:\\COMMAND.COM", Failure::illegal_function_call},       // no such drive
      {"COMSPEC=", Failure::illegal_function_call},
  };
  for (const auto& start : cases) {
    program_.environment = {start.comspec};
    keyboard_ = {};
    renderer_.frames.clear();
    EXPECT_EQ(failure_of("ECHO never"), start.expected) << start.comspec;
    EXPECT_EQ(keyboard_.suspends, keyboard_.resumes) << start.comspec;
    EXPECT_FALSE(display_.cursor().visible) << start.comspec;
  }
  EXPECT_EQ(row_text(12, 1, 5), "     ");
}

/// Host calls whose start of a program fails.
class FailingFork final : public platform::HostCalls {
 public:
  explicit FailingFork(int error) : error_(error) {}
  platform::HostResult<pid_t> spawn_on_terminal(const char*, char* const*, char* const*,
                                                const TerminalHandles&) override {
    return platform::HostError{"posix_spawn", error_};
  }

 private:
  int error_;
};

TEST_F(RunCommand, AnInterpreterThatCannotStartForLackOfMemoryIsOutOfMemory) {
  for (const int error : {ENOMEM, EAGAIN}) {
    FailingFork calls(error);
    EXPECT_EQ(failure_of("ECHO never", calls), Failure::out_of_memory) << error;
  }
  EXPECT_EQ(keyboard_.suspends, 2);
  EXPECT_EQ(keyboard_.resumes, 2);
  ASSERT_FALSE(renderer_.frames.empty());
  EXPECT_FALSE(renderer_.frames.back().cursor.visible);
}

TEST(InterpreterDosPath, IsTheFirstExactlyUpperCaseComspecOrTheRootsCommandCom) {
  const struct {
    std::vector<std::string> environment;
    std::string expected;
  } cases[] = {
      {{}, "\\COMMAND.COM"},
      {{"PATH=C:\\DOS", "COMSPEC=C:\\DOS\\COMMAND.COM"}, "C:\\DOS\\COMMAND.COM"},
      {{"COMSPEC=C:\\FIRST.COM", "COMSPEC=C:\\SECOND.COM"}, "C:\\FIRST.COM"},
      {{"comspec=C:\\LOWER.COM"}, "\\COMMAND.COM"},
      {{"ComSpec=C:\\MIXED.COM", "COMSPEC=C:\\UPPER.COM"}, "C:\\UPPER.COM"},
      {{"COMSPECS=C:\\LONGER.COM", "XCOMSPEC=C:\\X.COM"}, "\\COMMAND.COM"},
      {{"COMSPEC= c:/tools/shell.exe "}, " c:/tools/shell.exe "},
      {{"COMSPEC="}, ""},
  };
  for (const auto& lookup : cases) {
    std::string shown;
    for (const std::string& entry : lookup.environment) shown += entry + ";";
    EXPECT_EQ(interpreter_dos_path(lookup.environment), lookup.expected) << shown;
  }
}

TEST(InterpreterHostPath, TheBundledInterpreterStandsInForARootWithoutCommandCom) {
  ScratchDirectory drive_c;
  ScratchDirectory drive_e;
  drive_e.write_file("COMMAND.COM", "");
  const HostPathResolver resolve = [&](std::string_view dos_path) -> std::optional<std::string> {
    std::string path(dos_path);
    std::string root = drive_c.path();
    if (path.size() >= 2 && path[1] == ':') {
      const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
      if (drive == 'D') return std::nullopt;
      if (drive == 'E') root = drive_e.path();
      path.erase(0, 2);
    }
    for (char& character : path) {
      if (character == '\\') character = '/';
    }
    return root + path;
  };
  const std::string bundled = "/companions/command";
  const struct {
    const char* dos_path;
    std::optional<std::string> expected;
  } cases[] = {
      {"\\COMMAND.COM", bundled},
      {"C:\\COMMAND.COM", bundled},
      {"c:/command.com", bundled},
      {"E:\\COMMAND.COM", drive_e.path() + "/COMMAND.COM"},  // the root has its own
      {"D:\\COMMAND.COM", std::nullopt},                     // no such drive
      {"C:\\DOS\\COMMAND.COM", drive_c.path() + "/DOS/COMMAND.COM"},
      {"COMMAND.COM", drive_c.path() + "COMMAND.COM"},  // not a root: resolved as given
      {"\\COMMAND.EXE", drive_c.path() + "/COMMAND.EXE"},
  };
  for (const auto& lookup : cases) {
    EXPECT_EQ(interpreter_host_path(lookup.dos_path, resolve, "/companions"), lookup.expected)
        << lookup.dos_path;
  }
}

}  // namespace
}  // namespace quillmark::services
