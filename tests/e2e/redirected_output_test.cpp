// A redirected standard output is a host text file: the screens' text as the UTF-8 glyphs
// the terminal shows, lines ending in LF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "hardening_archives.h"
#include "host/utf8.h"
#include "program_process.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

// Whether `text` is well-formed UTF-8 from start to end.
bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const int length = platform::utf8_sequence_length(static_cast<std::uint8_t>(text.front()));
    if (length == 0 || static_cast<std::size_t>(length) > text.size()) return false;
    if (!platform::utf8_decoded(text.substr(0, static_cast<std::size_t>(length)))) return false;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

TEST(RedirectedOutput, IsUtf8WithLineFeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string typed;
    std::string ending;
  } cases[] = {
      {"a prompt broken off", {}, "C:\\ZI\x03", "? C:\\ZI*Break*"},
      {"a failure report", {"missing.lst"}, "", " at address "},
  };
  for (const Case& c : cases) {
    ShortScratchDirectory root;
    const std::filesystem::path typed = root / "typed.txt";
    std::ofstream(typed, std::ios::binary) << c.typed;
    const UnattendedRun run = run_program_unattended(root.path(), c.arguments,
                                                     standard_environment(), seconds(20), typed);
    const std::string& output = run.standard_output;
    EXPECT_TRUE(is_utf8(output)) << c.name;
    EXPECT_EQ(output.find('\r'), std::string::npos) << c.name;
    // The banner's frame: full blocks (code page 437 DB), a row of them ending its line.
    EXPECT_EQ(output.find("\xDB\xDB"), std::string::npos) << c.name;
    EXPECT_NE(output.find("████████\n"), std::string::npos) << c.name << "\n" << output;
    EXPECT_NE(output.find("ZIP COMMENT CHANGE UTILITY 1.0\n"), std::string::npos) << c.name;
    EXPECT_NE(output.find(c.ending), std::string::npos) << c.name;
  }
}

// quillmark LIST | head: the reader goes away after the first bytes. The job still does
// everything it was asked, and its end tells that the output was cut short.
TEST(RedirectedOutput, AReaderThatGoesAwayDoesNotStopTheJob) {
  constexpr std::string_view new_comment = "Comment after a broken pipe\r\n";
  ShortScratchDirectory root;
  write_comment_file(root.path(), new_comment);
  std::vector<std::string> names;
  for (int number = 1; number <= 40; ++number)
    names.push_back("A" + std::to_string(number) + ".ZIP");
  make_sample_archives(root / "zips", names);
  write_list_file(root.path(), {dos_path(root / "zips")});
  const std::string pipe = (root / "out.fifo").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::filesystem::path errors = root / "errors.txt";
  write_file(errors, std::string_view());

  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A pipe of one page, which the run's output (the banner alone is more) overflows: the
  // program is still writing when the reader goes, however fast it runs.
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  const std::optional<pid_t> process = start_program(
      root.path(), {"jobs.lst"}, standard_environment(), {"/dev/null", pipe, errors.string()});
  ASSERT_TRUE(process);
  pollfd readable{reader, POLLIN, 0};
  EXPECT_EQ(::poll(&readable, 1, 10000), 1) << "nothing was written";
  ::close(reader);

  const std::optional<int> status = wait_for_process(*process, std::chrono::seconds(60));
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(file_bytes(errors).find("quillmark: standard output: write: Broken pipe"),
            std::string::npos)
      << file_bytes(errors);
  for (const std::string& name : names)
    EXPECT_EQ(archive_comment(root / "zips" / name), new_comment) << name;
}

// The program takes no broken-pipe signal while its output is redirected; the commands it
// runs start with the default disposition, as any program expects.
TEST(RedirectedOutput, CommandsStartWithTheDefaultBrokenPipeSignal) {
  ShortScratchDirectory root;
  write_comment_file(root.path(), "comment\r\n");
  write_list_file(root.path(), {dos_path(root / "zips")});
  std::filesystem::create_directories(root / "zips");
  const std::filesystem::path record = root / "ignored.txt";
  const std::string comspec = install_interpreter_script(
      root / "command.com",
      "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + record.string() + "'\n");

  const UnattendedRun run = run_program_unattended(root.path(), {"jobs.lst"},
                                                   standard_environment_with(comspec), seconds(20));
  EXPECT_TRUE(ended_with_report(run, "File not found"));  // the stand-in wrote no listing
  const std::string ignored = file_bytes(record);
  ASSERT_TRUE(ignored.starts_with("SigIgn:")) << ignored;
  const unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

}  // namespace
}  // namespace quillmark::testing
