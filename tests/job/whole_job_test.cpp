// A whole job over the bundled interpreter and archiver, wired as the program wires them:
// every command it runs is carried out in the program's own process, so the job starts no
// program at all. A lost fast path fails here instead of costing time unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/closing_key_wait.h"
#include "file_bytes.h"
#include "job/program.h"
#include "services/command_interpreter_path.h"
#include "services/run_command.h"
#include "support/host_files.h"
#include "support/scripted_console.h"
#include "support/start_counting_calls.h"
#include "support/test_interpreter.h"

namespace quillmark::job {
namespace {

namespace fs = std::filesystem;

// The drive is put straight before the host path and each slash is turned, so "/tmp/x/cmt" becomes
// "C:\tmp\x\cmt". The host path has to be absolute for the result to start at the drive's root.
std::string dos(const fs::path& host_path) {
  std::string path = "C:" + host_path.string();
  for (char& character : path) {
    if (character == '/') character = '\\';
  }
  return path;
}

// An empty archive: its end record alone, with a comment.
std::string empty_archive(const std::string& comment) {
  // The record is 22 bytes before the comment: the 4-byte signature, 16 zero bytes for the disk
  // numbers, entry counts, size and offset of a directory with no entries, and a 2-byte comment
  // length.
  std::string bytes("PK\x05\x06", 4);
  bytes += std::string(16, '\0');
  // The length is little-endian with its high byte fixed at zero, so a comment may be at most 255
  // bytes. "New comment\r\n" gives 13, 0.
  bytes += static_cast<char>(comment.size());
  bytes += '\0';
  return bytes + comment;
}

TEST(WholeJob, OverTheBundledToolsStartsNoProgram) {
  const testing::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / "zips");
  fs::create_directories(root / "cmt");
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "long archive name.zip"};
  for (const std::string& name : names)
    testing::write_file(root / "zips" / name, empty_archive("old"));
  testing::write_file(root / "cmt" / "QUILLMRK.CMT", "New comment\r\n");
  // The first line names the directory that holds the new comment, the second the directory whose
  // archives receive it.
  testing::write_file(root / "LIST.TXT", dos(root / "cmt") + "\r\n" + dos(root / "zips") + "\r\n");
  // The working directory belongs to the whole process, so it is kept here and put back before the
  // scratch directory goes away.
  const fs::path previous = fs::current_path();
  fs::current_path(root);  // NAMES.TMP is made in the working directory

  testing::ScriptedConsole console;
  // One counting object is handed to the host files, the held input, the search for the bundled
  // programs and the command services, so a start made through any of them shows in the same
  // count.
  testing::StartCountingCalls calls;
  testing::HostFiles host(calls);
  platform::ProgramInfo info;
  info.arguments = {"LIST.TXT"};
  info.environment = {"PATH=/usr/bin:/bin"};
  info.companion_directory = QUILLMARK_LIBEXEC_DIR;
  platform::FileDescriptorSink inherited_output(STDOUT_FILENO);
  services::ScreenPacing pacing;
  interpreter::HeldInput held_input(calls);
  const services::BundledPrograms bundled =
      services::find_bundled_programs(info.companion_directory, calls);
  const services::CommandServices commands{
      .console = console.console,
      .renderer = console.renderer,
      .keyboard = console.keyboard,
      .key_handler = console.keyboard.handler(),
      .console_flags = {},
      .program = info,
      .resolve_host_path = services::host_path_resolver(host.files),
      .keyboard_fd = -1,
      .calls = calls,
      .bundled = bundled,
      .inherited_output = inherited_output,
      .files = host.files,
      .pacing = pacing,
      .held_input = held_input,
  };
  services::InterpreterCommandRunner runner(commands);
  console::KeyboardClosingKeyWait key_wait(console.context);
  RunAccount account;
  NoArchiveJournal journal;
  ProgramHost program{console.display, console.renderer,
                      console.console, console.console_device,
                      key_wait,        info,
                      host.files,      runner,
                      console.context, account,
                      journal};
  // The list is given by its bare name, so the job has to run while the scratch root is still the
  // working directory.
  const int status = run_program(program);
  fs::current_path(previous);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls.starts, 0);
  for (const std::string& name : names) {
    // Whole files are compared, so the length field must have gone from 3 to 13 along with the
    // text, and the line end must be kept. The third name checks that spaces and a long name
    // survive the way through the interpreter.
    EXPECT_EQ(testing::read_file(root / "zips" / name), empty_archive("New comment\r\n")) << name;
  }
  EXPECT_FALSE(fs::exists(root / "NAMES.TMP"));
}

}  // namespace
}  // namespace quillmark::job
