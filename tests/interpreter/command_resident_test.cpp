// The bundled interpreter kept running for a run: commands it carries out itself run in
// that one process, each with its own working directory, handles and console, and leave
// nothing behind; anything else is started as before, and the process ends with the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/resident_interpreter.h"
#include "file_bytes.h"
#include "recording_console.h"
#include "sample_archives.h"
#include "test_interpreter.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::RecordingConsole;
using testing::ScratchDirectory;

const std::string bundled_interpreter = QUILLMARK_LIBEXEC_DIR "/command";

ChildProgram command_line(const std::string& text, const std::string& path_variable = "") {
  ChildProgram program;
  program.path = bundled_interpreter;
  program.arguments = {"/C", text};
  program.environment = {"TERM=dumb", "PATH=" + path_variable};
  return program;
}

/// Runs `program` from `directory` through `resident`; what it wrote to its console.
std::string run_in(const fs::path& directory, const ChildProgram& program,
                   ResidentInterpreter& resident, int keyboard_fd = -1) {
  const fs::path saved = fs::current_path();
  fs::current_path(directory);
  RecordingConsole console;
  EXPECT_EQ(run_on_pseudo_terminal(program, console, keyboard_fd, host_calls(), &resident),
            ChildOutcome::ended);
  fs::current_path(saved);
  return console.received;
}

/// What the process holds open, as its descriptors' targets.
std::vector<std::string> open_files(pid_t process) {
  std::vector<std::string> targets;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd"))
    targets.push_back(fs::read_symlink(entry.path()).string());
  return targets;
}

TEST(ResidentInterpreter, CarriesOutCommandsInOneProcessEachInItsOwnSurroundings) {
  ScratchDirectory scratch;
  const fs::path first = scratch.file("first"), second = scratch.file("second");
  testing::make_sample_archives(first, {"ONE.ZIP"});
  testing::make_sample_archives(second, {"TWO.ZIP"});
  pid_t process;
  {
    ResidentInterpreter resident(bundled_interpreter);
    // Output redirected to a file, in one working directory...
    EXPECT_EQ(run_in(first, command_line("DIR > LIST.TXT"), resident), "");
    process = resident.session();
    ASSERT_GT(process, 0);
    EXPECT_NE(file_contents(first / "LIST.TXT").find("ONE      ZIP"), std::string::npos);
    // ...then to the console, in another: nothing of the first command's redirection or
    // directory is left.
    const std::string listing = run_in(second, command_line("DIR"), resident);
    EXPECT_NE(listing.find("TWO      ZIP"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("ONE"), std::string::npos) << listing;
    EXPECT_EQ(resident.session(), process);

    // The archiver runs there too, its comment from a file.
    const std::string comment = "New comment\r\n";
    std::ofstream(second / "NEW.CMT", std::ios::binary) << comment;
    run_in(second, command_line("PKZIP -k -z TWO.ZIP <NEW.CMT > NUL"), resident);
    EXPECT_EQ(testing::archive_comment(second / "TWO.ZIP"), comment);
    EXPECT_EQ(resident.session(), process);

    // Between commands it holds nothing of theirs: no console, no file, no directory.
    for (const std::string& target : open_files(process)) {
      EXPECT_TRUE(target == "/dev/null" || target.starts_with("socket:") ||
                  target.starts_with("/memfd:"))
          << target;
    }
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(process) + "/cwd"), "/");
  }
  // It ends with the run, and is waited for.
  EXPECT_EQ(::kill(process, 0), -1);
}

TEST(ResidentInterpreter, AnyOtherProgramIsStartedAsBefore) {
  ScratchDirectory scratch;
  const std::string program = scratch.write_file("HELLO", "#!/bin/sh\necho \"hello from $PWD\"\n");
  ::chmod(program.c_str(), 0755);
  ResidentInterpreter resident(bundled_interpreter);
  const std::string said = run_in(scratch.path(), command_line("HELLO", scratch.path()), resident);
  EXPECT_EQ(said, "hello from " + fs::canonical(scratch.path()).string() + "\n");
  // Declined before anything ran; the resident interpreter stays for the next command,
  // and keeps nothing of the declined one's directory.
  const pid_t process = resident.session();
  ASSERT_GT(process, 0);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(process) + "/cwd"), "/");
  run_in(scratch.path(), command_line("DIR"), resident);
  EXPECT_EQ(resident.session(), process);

  // A stand-in under the bundled interpreter's name is never kept running.
  ResidentInterpreter stand_in(testing::test_interpreter_path());
  ChildProgram probe = command_line("ARGS");
  probe.path = testing::test_interpreter_path();
  EXPECT_FALSE(stand_in.offer(probe));
  EXPECT_EQ(stand_in.session(), -1);
}

TEST(ResidentInterpreter, CtrlCEndsTheCommandAndTheNextGetsAFreshInterpreter) {
  ScratchDirectory scratch;
  testing::make_sample_archives(scratch.path(), {"KEEP.ZIP"});
  const std::string before = file_contents(scratch.file("KEEP.ZIP"));
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "half a comm\x03", 12), 12);
  ResidentInterpreter resident(bundled_interpreter);
  // The archiver reads its comment from the console, and Ctrl+C comes instead of the end.
  run_in(scratch.path(), command_line("PKZIP -k -z KEEP.ZIP"), resident, keys[0]);
  EXPECT_EQ(file_contents(scratch.file("KEEP.ZIP")), before);
  const pid_t interrupted = resident.session();
  EXPECT_EQ(interrupted, -1);  // the interpreter died with the command

  const std::string listing = run_in(scratch.path(), command_line("DIR"), resident);
  EXPECT_NE(listing.find("KEEP     ZIP"), std::string::npos) << listing;
  EXPECT_GT(resident.session(), 0);
  ::close(keys[0]);
  ::close(keys[1]);
}

}  // namespace
}  // namespace quillmark::platform
