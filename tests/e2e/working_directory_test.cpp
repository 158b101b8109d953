// The working directory that holds NAMES.TMP: one run at a time in it, and a disk too full
// for the whole listing, which must not pass for a short one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "hardening_archives.h"
#include "hardening_job.h"
#include "program_process.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(WorkingDirectory, SecondRunThereEndsAtOnceAndTheFirstCompletes) {
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  // The first run waits at its first command, holding the directory, until GO is there.
  const fs::path go = job.root() / "interp" / "GO";
  job.add_interpreter_steps("n=0; while [ ! -e '" + go.string() +
                                "' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done",
                            "");
  job.write_list(job.standard_list());

  UnattendedRun first;
  std::thread first_run([&] { first = job.run(); });
  const auto deadline = std::chrono::steady_clock::now() + seconds(15);
  while (job.commands_run().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool first_is_working = !job.commands_run().empty();
  const UnattendedRun second = job.run(seconds(20));
  write_file(go, "");
  first_run.join();
  ASSERT_TRUE(first_is_working) << "the first run never reached its listing";

  EXPECT_FALSE(second.timed_out);
  EXPECT_NE(second.exit_status, 0);
  EXPECT_EQ(second.standard_output, "") << "the second run wrote or drew something";
  EXPECT_EQ(std::count(second.standard_error.begin(), second.standard_error.end(), '\n'), 1)
      << second.standard_error;
  EXPECT_NE(second.standard_error.find("another run is working in "), std::string::npos)
      << second.standard_error;
  // The first run's listing and its two archives, and nothing from the second.
  EXPECT_TRUE(ended_normally(first, 2));
  EXPECT_EQ(job.commands_run().size(), 3u);
  EXPECT_TRUE(archives.updated("A.ZIP", hardening_comment));
  EXPECT_TRUE(archives.updated("B.ZIP", hardening_comment));
  EXPECT_FALSE(job.listing_left());
}

// A working directory on a tmpfs of one page, in a mount namespace of this test's own, so
// that the listing of 150 archives cannot be written whole.
TEST(WorkingDirectory, FullDiskWhileTheListingIsWrittenLeavesNoListingAndRunsNothing) {
  std::vector<std::string> names;
  for (int number = 1; number <= 150; ++number)
    names.push_back("A" + std::to_string(number) + ".ZIP");
  HardeningJob job(names);
  const FileSnapshot archives(job.zips());
  job.write_list(job.standard_list());
  const fs::path work = job.root() / "work";
  fs::create_directory(work);
  const fs::path outcome = job.root() / "outcome";

  // The child takes the namespace, so that the mount goes with it; it writes down what the
  // run did outside the tmpfs, for this side to check. The scratch state directory is made
  // here, so that this process removes it.
  scratch_state_directory();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ofstream out(outcome, std::ios::binary);
    if (::unshare(CLONE_NEWNS) != 0) {
      out << "setup unshare(CLONE_NEWNS): " << std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      out << "setup mount --make-rprivate /: " << std::strerror(errno);
    } else if (::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=4k") != 0) {
      out << "setup mount tmpfs: " << std::strerror(errno);
    } else {
      const UnattendedRun run = job.run_in(work, seconds(30));
      std::string left;
      for (const auto& entry : fs::directory_iterator(work))
        left += entry.path().filename().string() + " ";
      out << "status " << run.exit_status << (run.timed_out ? " timed out" : "") << "\n"
          << "left [" << left << "]\n"
          << run.standard_output;
    }
    out.close();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string told = file_bytes(outcome);
  ASSERT_FALSE(told.starts_with("setup")) << "a private tmpfs is needed for this test: " << told;
  ASSERT_TRUE(told.starts_with("status ")) << told;

  UnattendedRun run;
  const std::size_t first_line = told.find('\n');
  const std::size_t second_line = told.find('\n', first_line + 1);
  run.exit_status = told.find("timed out") < first_line ? -1 : std::stoi(told.substr(7));
  run.timed_out = run.exit_status == -1;
  run.standard_output = told.substr(second_line + 1);
  EXPECT_EQ(told.substr(first_line + 1, second_line - first_line - 1), "left []")
      << "the working directory holds something of the listing";
  EXPECT_TRUE(ended_with_report(run, "File not found"));
  EXPECT_EQ(job.interpreter_errors(), "write: No space left on device\r\n");
  EXPECT_EQ(job.commands_run().size(), 1u) << "only the listing command";
  for (const std::string& name : names) EXPECT_TRUE(archives.unchanged(name)) << name;
}

// A directory whose host name holds a blank, named so in the list file: the listing command
// and the archiver both reach it, and its archives get the comment.
TEST(WorkingDirectory, DirectoryWithABlankInItsNameIsWorkedOn) {
  HardeningJob job;
  const fs::path blank = job.root() / "my zips";
  fs::rename(job.zips(), blank);
  const FileSnapshot archives(blank);
  job.write_list(dos_path(job.comment_directory()) + "\r\n" + dos_path(blank) + "\r\n");

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_normally(run, 2));
  EXPECT_TRUE(archives.updated("A.ZIP", hardening_comment));
  EXPECT_TRUE(archives.updated("B.ZIP", hardening_comment));
}

}  // namespace
}  // namespace quillmark::testing
