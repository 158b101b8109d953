// Running a command line through the interpreter: the length limit, which interpreter is
// started, where its output lands on the screen, where the console carries on, and how a
// start that fails ends the program.
#include "services/run_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/failure.h"
#include "dos/dos_names.h"
#include "file_bytes.h"
#include "support/host_files.h"
#include "support/recording_renderer.h"
#include "support/start_counting_calls.h"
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
  void resume(std::string_view unread_keys) override {
    ++resumes;
    given_back += unread_keys;
  }
  int suspends = 0;
  int resumes = 0;
  std::string given_back;  // the keys commands left unread, as given back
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
                           int keyboard_fd = -1, platform::Renderer* renderer = nullptr) {
    return CommandServices{
        .console = console_,
        .renderer = renderer != nullptr ? *renderer : renderer_,
        .keyboard = keyboard_,
        .key_handler = key_handler_,
        .console_flags = flags_,
        .program = program_,
        .resolve_host_path = [this](std::string_view path) { return resolve(path); },
        .keyboard_fd = keyboard_fd,
        .calls = calls,
        .bundled = bundled_,
        .inherited_output = inherited_output_,
        .files = host_files_.files,
        .pacing = pacing_,
        .held_input = held_input_,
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
  interpreter::HeldInput held_input_{platform::host_calls()};
  // The stand-in interpreter is no bundled one: every command is started.
  BundledPrograms bundled_;
  platform::FileDescriptorSink inherited_output_{STDOUT_FILENO};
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

/// Records the frames, and types a line once the cursor is shown: the child is then known
/// to wait for its console, with no bet on how long it takes to get there.
class TypingRenderer final : public platform::Renderer {
 public:
  TypingRenderer(RecordingRenderer& frames, int keys) : frames_(frames), keys_(keys) {}
  void flush(const platform::Display& display) override {
    frames_.flush(display);
    if (typed_ || !display.cursor().visible) return;
    typed_ = true;
    [[maybe_unused]] const ssize_t written = ::write(keys_, "x\n", 2);
  }
  void bell() override { frames_.bell(); }
  void restore(const platform::Display& display) override { frames_.restore(display); }

 private:
  RecordingRenderer& frames_;
  int keys_;
  bool typed_ = false;
};

TEST_F(RunCommand, ShowsTheCursorOnceTheChildWaitsToReadBeforeItWrites) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  console_.move_cursor(20, 5);
  TypingRenderer typing(renderer_, keys[1]);
  run_command(services(platform::host_calls(), keys[0], &typing), "READ");
  ::close(keys[0]);
  ::close(keys[1]);
  // The typed key echoed where the cursor stood, then the child's answer on a new line.
  EXPECT_EQ(row_text(20, 5, 3), "x  ");
  EXPECT_EQ(row_text(21, 1, 3), "[x]");
  bool shown_before_output = false;
  for (const auto& frame : renderer_.frames) {
    shown_before_output |= frame.cursor.visible && frame.rows[19].substr(4, 3) == "   ";
  }
  EXPECT_TRUE(shown_before_output);
  EXPECT_FALSE(renderer_.frames.back().cursor.visible);
}

TEST_F(RunCommand, KeysTheCommandLeavesUnreadGoBackToTheKeyboard) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "x\ry\x1b[A", 6), 6);
  console_.move_cursor(20, 5);
  const CommandOutcome outcome = run_command(services(platform::host_calls(), keys[0]), "READ");
  ::close(keys[0]);
  ::close(keys[1]);
  EXPECT_EQ(outcome.started_status, 0);
  EXPECT_EQ(row_text(20, 5, 1), "x")
      << "rows 20 and 21: [" << row_text(20, 1, 80) << "] [" << row_text(21, 1, 80) << "]";
  EXPECT_EQ(row_text(21, 1, 3), "[x]");
  EXPECT_EQ(keyboard_.resumes, 1);
  EXPECT_EQ(keyboard_.given_back, "y\x1b[A");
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

TEST_F(RunCommand, AStartedProgramGetsNoDescriptorOfTheRuns) {
  // What a run holds open while it starts commands: a text file it reads (the listing),
  // and the directory tables, which hold no descriptor at all.
  ScratchDirectory scratch;
  const std::string listing = scratch.write_file("NAMES.TMP", "A.ZIP\r\n");
  const auto handle =
      host_files_.files.open_for_reading("C:" + listing, platform::ReadFrom::any_file);
  ASSERT_TRUE(handle.ok());
  console_.move_cursor(12, 1);
  run("DESCRIPTORS");
  host_files_.files.close(handle.value());
  // What the test itself was started with may be passed on; the run's own may not.
  const std::string seen = row_text(12, 1, 80) + " ";
  ASSERT_TRUE(seen.starts_with("DESCRIPTORS")) << seen;
  const std::string own = " " + std::to_string(handle.value()) + " ";
  EXPECT_EQ(seen.find(own), std::string::npos) << seen;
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
    EXPECT_EQ(
        interpreter_host_path(lookup.dos_path, resolve, "/companions", platform::host_calls()),
        lookup.expected)
        << lookup.dos_path;
  }
}

namespace fs = std::filesystem;

/// The bundled interpreter and archiver, whose commands are carried out in this process.
class OwnCommands : public RunCommand {
 protected:
  OwnCommands() {
    bundled_ = find_bundled_programs(QUILLMARK_LIBEXEC_DIR, platform::host_calls());
    program_.companion_directory = QUILLMARK_LIBEXEC_DIR;
    counting_.handler = &key_handler_;
    fs::create_directory(zips());
    scratch_.write_file("QUILLMRK.CMT", std::string(new_comment));
  }

  static std::string dos(const std::string& host_path) {
    std::string path = "C:" + host_path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  std::string zips() const { return scratch_.file("zips"); }
  // An empty archive: its end record alone, with a comment.
  void make_archive(const std::string& name, const std::string& comment) const {
    std::string bytes("PK\x05\x06", 4);
    bytes += std::string(16, '\0');
    bytes += static_cast<char>(comment.size() & 0xFF);
    bytes += static_cast<char>(comment.size() >> 8);
    testing::write_file(fs::path(zips()) / name, bytes + comment);
  }
  std::string archive_bytes(const std::string& name) const {
    return testing::read_file(fs::path(zips()) / name);
  }
  std::string archive_command(const std::string& name) const {
    return "PKZIP -k -z " + dos(zips()) + "\\" + name + " <" + dos(scratch_.path()) +
           "\\QUILLMRK.CMT > NUL";
  }
  void run_counted(std::string_view command_text) {
    run_command(services(counting_), command_text);
  }

  static constexpr std::string_view new_comment = "New comment\r\n";
  ScratchDirectory scratch_;
  testing::StartCountingCalls counting_;
};

TEST_F(OwnCommands, DirAndTheArchiverStartNothingAndDoWhatTheStartedInterpreterDoes) {
  struct Outcome {
    std::string listing;
    std::string first, second;
    int starts = 0;
  };
  const auto job = [&](bool here) {
    bundled_ = find_bundled_programs(here ? QUILLMARK_LIBEXEC_DIR : "", platform::host_calls());
    counting_.starts = 0;
    make_archive("A.ZIP", "Old comment A");
    make_archive("my long archive.zip", "");
    const std::string listing = scratch_.file("NAMES.TMP");
    run_counted("DIR " + dos(zips()) + "\\*.ZIP > " + dos(listing));
    run_counted(archive_command("A.ZIP"));
    run_counted(archive_command(platform::short_alias("my long archive.zip")));
    // The free space may change between the two jobs: the listing up to it must not.
    std::string listed = testing::read_file(listing);
    listed.erase(listed.rfind("bytes free"));
    listed.erase(listed.find_last_not_of("0123456789 ") + 1);
    return Outcome{listed, archive_bytes("A.ZIP"), archive_bytes("my long archive.zip"),
                   counting_.starts};
  };
  const Outcome here = job(true);
  const Outcome started = job(false);
  EXPECT_EQ(here.starts, 0);
  EXPECT_EQ(started.starts, 3);
  EXPECT_NE(here.listing.find("A        ZIP"), std::string::npos) << here.listing;
  EXPECT_EQ(here.listing, started.listing);
  EXPECT_TRUE(here.first.ends_with(new_comment));
  EXPECT_TRUE(here.second.ends_with(new_comment));
  EXPECT_EQ(here.first, started.first);
  EXPECT_EQ(here.second, started.second);
}

TEST_F(OwnCommands, WhatReadsTheConsoleOrIsAnotherProgramIsStarted) {
  make_archive("A.ZIP", "old");
  const std::string bin = scratch_.file("bin");
  fs::create_directory(bin);
  scratch_.write_file("bin/tool", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin + "/tool", fs::perms::owner_all);
  // A copy of the bundled interpreter in drive C:'s root, named by COMSPEC.
  fs::copy_file(QUILLMARK_LIBEXEC_DIR "/command", fs::path(drive_c_.path()) / "command");
  struct Case {
    std::string command;
    std::string comspec;
    int starts;
  };
  const Case cases[] = {
      {"DIR " + dos(zips()) + " > NUL", "", 0},
      {"NO-SUCH-PROGRAM", "", 0},
      {archive_command("A.ZIP"), "", 0},
      // The archiver would read the comment from the console: it gets the keys.
      {"PKZIP -k -z " + dos(zips()) + "\\A.ZIP > NUL", "", 1},
      {"TOOL", "", 1},
      {archive_command("A.ZIP"), "COMSPEC=C:\\command", 1},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.command + " " + test_case.comspec);
    program_.environment = {"PATH=" + bin, "TERM=xterm"};
    if (!test_case.comspec.empty()) program_.environment.push_back(test_case.comspec);
    counting_.starts = 0;
    // A started archiver reading its console gets the end of the input typed.
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::write(keys[1], "\x04", 1), 1);
    const std::optional<Failure> failure = [&]() -> std::optional<Failure> {
      try {
        run_command(services(counting_, keys[0]), test_case.command);
      } catch (const ProgramEnding& ending) {
        return ending.failure;
      }
      return std::nullopt;
    }();
    ::close(keys[0]);
    ::close(keys[1]);
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(counting_.starts, test_case.starts);
  }
}

// A dry run starts nothing, whichever archiver the search finds (a user's PKZIP where the
// bundled one is not, an archiver that would read its console): the bundled archiver checks
// the archive here and changes nothing. Another interpreter ends it before it runs anything.
TEST_F(OwnCommands, DryRunStartsNoProgramAndChangesNoArchive) {
  make_archive("A.ZIP", "old");
  const std::string bin = scratch_.file("bin");
  fs::create_directory(bin);
  // A PKZIP of the user's that would overwrite whatever it is given.
  scratch_.write_file("bin/pkzip", "#!/bin/sh\nfor a; do f=$a; done; echo spoilt > \"$f\"\n");
  fs::permissions(bin + "/pkzip", fs::perms::owner_all);
  fs::copy_file(QUILLMARK_LIBEXEC_DIR "/command", fs::path(drive_c_.path()) / "command");
  const BundledPrograms with_bundled_archiver = bundled_;
  BundledPrograms users_archiver_first = bundled_;
  users_archiver_first.directory = bin;
  users_archiver_first.archiver.reset();
  struct Case {
    const char* name;
    std::string command;
    const BundledPrograms& bundled;
    std::string comspec;
    std::optional<Failure> failure;
    int status;  // the archiver's, when it ran
  };
  const Case cases[] = {
      {"BundledArchiver", archive_command("A.ZIP"), with_bundled_archiver, "", std::nullopt, 0},
      {"UsersArchiverFoundFirst", archive_command("A.ZIP"), users_archiver_first, "", std::nullopt,
       0},
      // Its comment would come from the console, which is no comment file.
      {"ArchiverReadingTheConsole", "PKZIP -k -z " + dos(zips()) + "\\A.ZIP > NUL",
       with_bundled_archiver, "", std::nullopt, 1},
      {"AnotherInterpreter", archive_command("A.ZIP"), with_bundled_archiver, "COMSPEC=C:\\command",
       Failure::illegal_function_call, -1},
  };
  const std::string before = archive_bytes("A.ZIP");
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    bundled_ = test_case.bundled;
    program_.environment = {"PATH=" + bin, "TERM=xterm"};
    if (!test_case.comspec.empty()) program_.environment.push_back(test_case.comspec);
    counting_.starts = 0;
    CommandServices dry = services(counting_);
    dry.dry_run = true;
    std::optional<Failure> failure;
    CommandOutcome outcome;
    try {
      outcome = run_command(dry, test_case.command);
    } catch (const ProgramEnding& ending) {
      failure = ending.failure;
    }
    EXPECT_EQ(failure, test_case.failure);
    EXPECT_EQ(counting_.starts, 0);
    EXPECT_EQ(archive_bytes("A.ZIP"), before);
    if (test_case.status >= 0) {
      ASSERT_TRUE(outcome.carried_out_here && outcome.carried_out_here->archiver);
      EXPECT_EQ(outcome.carried_out_here->archiver->status, test_case.status);
    }
  }
}

// The refusal at start names the interpreter; the bundled one, or one that is not there
// (which the run fails on as any run does), is no reason to refuse.
TEST(DryRunRefusal, OnlyForAnInterpreterThatIsNotTheBundledOne) {
  const ScratchDirectory scratch;
  const std::string copy = scratch.file("command");
  fs::copy_file(QUILLMARK_LIBEXEC_DIR "/command", copy);
  const auto dos = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "C:" + path;
  };
  platform::ProgramInfo program;
  program.companion_directory = QUILLMARK_LIBEXEC_DIR;
  for (const std::string& comspec :
       {std::string(), "COMSPEC=" + dos(QUILLMARK_LIBEXEC_DIR "/command"),
        std::string("COMSPEC=C:\\NOWHERE\\COMMAND.COM")}) {
    program.environment = {"PATH=/usr/bin:/bin"};
    if (!comspec.empty()) program.environment.push_back(comspec);
    EXPECT_EQ(dry_run_refusal(program, platform::host_calls()), std::nullopt) << comspec;
  }
  program.environment = {"COMSPEC=" + dos(copy)};
  const std::optional<std::string> refusal = dry_run_refusal(program, platform::host_calls());
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->starts_with("--dry-run: the command interpreter " + copy +
                                   " is not the bundled one"))
      << *refusal;
}

TEST_F(OwnCommands, ConsoleOutputLandsWhereAStartedCommandsDoes) {
  std::vector<std::string> screens;
  for (const bool here : {true, false}) {
    bundled_ = find_bundled_programs(here ? QUILLMARK_LIBEXEC_DIR : "", platform::host_calls());
    console_.set_viewport(12, 24);
    console_.move_cursor(12, 1);
    run_counted("PKZIP -x " + dos(zips()) + "\\A.ZIP");
    run_counted("NO-SUCH-PROGRAM");
    screens.push_back(row_text(12, 1, 80) + "|" + row_text(13, 1, 80) + "|" +
                      std::to_string(console_.row()) + "," + std::to_string(console_.column()));
  }
  EXPECT_TRUE(screens[0].starts_with("option -x is not supported")) << screens[0];
  EXPECT_NE(screens[0].find("Bad command or fi"), std::string::npos) << screens[0];
  EXPECT_EQ(screens[0], screens[1]);
}

TEST_F(OwnCommands, CtrlCEndsOnlyTheArchiverAtWorkAndLeavesItsArchiveWhole) {
  make_archive("A.ZIP", "Old comment A");
  make_archive("B.ZIP", "Old comment B");
  const std::string before = archive_bytes("A.ZIP");
  counting_.key_at_lock = platform::keys::ctrl_c;
  run_counted(archive_command("A.ZIP"));
  EXPECT_EQ(archive_bytes("A.ZIP"), before);
  // The next command is not interrupted by the key that ended this one.
  run_counted(archive_command("B.ZIP"));
  EXPECT_TRUE(archive_bytes("B.ZIP").ends_with(new_comment));
  EXPECT_EQ(counting_.starts, 0);
  // F10, armed, is kept for the step boundary after the command, which does its work.
  key_handler_.arm_abort_key();
  counting_.key_at_lock = platform::keys::f10;
  run_counted(archive_command("A.ZIP"));
  EXPECT_TRUE(archive_bytes("A.ZIP").ends_with(new_comment));
  EXPECT_EQ(key_handler_.abort_state(), platform::AbortKeyState::caught);
  // Other keys typed meanwhile wait in the buffer for the next command that reads the
  // console, as they would for a started command that does not read them.
  counting_.key_at_lock = platform::keys::enter;
  run_counted(archive_command("B.ZIP"));
  EXPECT_EQ(key_handler_.snapshot().waiting_keys, 1u);
  EXPECT_EQ(key_handler_.take_key(), platform::keys::enter);
}

// What the process has that a command could leave changed behind it.
struct ProcessState {
  std::size_t descriptors = 0;
  std::string working_directory;
  std::vector<std::string> environment;
  std::vector<std::uintptr_t> dispositions;
  friend bool operator==(const ProcessState&, const ProcessState&) = default;
};

ProcessState process_state() {
  ProcessState state;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++state.descriptors;
  state.working_directory = fs::current_path().string();
  for (char** entry = environ; *entry != nullptr; ++entry) state.environment.emplace_back(*entry);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    state.dispositions.push_back(reinterpret_cast<std::uintptr_t>(action.sa_handler));
  }
  return state;
}

std::size_t heap_in_use() {
  return ::mallinfo2().uordblks;
}

TEST_F(OwnCommands, NothingCarriesOverFromOneCommandToTheNext) {
  // Away from the temporary directory, which the other tests keep changing: the tables of
  // the directories on the way stay current, as they do for a real job.
  const ScratchDirectory quiet(QUILLMARK_BINARY_DIR "/tests");
  const std::string home = quiet.path();
  fs::create_directory(home + "/zips");
  fs::create_directory(home + "/out");
  testing::write_file(home + "/QUILLMRK.CMT", std::string(new_comment));
  const auto in_home = [&](const std::string& name) {
    std::string bytes("PK\x05\x06", 4);
    bytes += std::string(16, '\0');
    bytes += "\x03";
    bytes += '\0';
    testing::write_file(home + "/zips/" + name, bytes + "old");
  };
  in_home("A.ZIP");
  in_home("B.ZIP");
  // Named from the working directory, as a job names NAMES.TMP: the paths from the root
  // would not fit a command line.
  const fs::path previous = fs::current_path();
  fs::current_path(home);
  const auto command_on = [&](const std::string& name) {
    return "PKZIP -k -z ZIPS\\" + name + " <QUILLMRK.CMT > NUL";
  };
  const std::string listing_command = "DIR ZIPS\\*.ZIP > OUT\\NAMES.TMP";
  const std::string archive_a = command_on("A.ZIP");
  const std::string archive_b = command_on("B.ZIP");
  const std::string refused = command_on("MISSING.ZIP");
  const auto some_commands = [&](int count) {
    for (int index = 0; index < count; ++index) {
      switch (index % 4) {
        case 0:
          run_counted(listing_command);
          break;
        case 1:
          run_counted(archive_a);
          break;
        case 2:
          run_counted(refused);
          break;
        default:
          run_counted(archive_b);
          break;
      }
    }
  };
  some_commands(10'000);  // the tables and buffers a run keeps are made by now
  renderer_.frames = {};
  const ProcessState before = process_state();
  const std::size_t heap_before = heap_in_use();
  some_commands(100'000);
  renderer_.frames = {};
  const ProcessState after = process_state();
  fs::current_path(previous);
  EXPECT_EQ(after, before);
  // The smallest block a command could leave behind would be 3 MB over these commands;
  // the tables of the directories on the way move by far less.
  EXPECT_LT(heap_in_use(), heap_before + 256 * 1024);
  EXPECT_EQ(counting_.starts, 0);
  EXPECT_TRUE(testing::read_file(home + "/zips/A.ZIP").ends_with(new_comment));
}

}  // namespace
}  // namespace quillmark::services
