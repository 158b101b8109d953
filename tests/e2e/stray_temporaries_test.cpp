// The hidden file that DIR's listing is written into before it becomes NAMES.TMP: a run
// killed while DIR writes it, or stopped by a file size limit, and then one more run, leave
// nothing of the program's in the working directory but the list file.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "file_bytes.h"
#include "hardening_archives.h"
#include "hardening_job.h"
#include "program_process.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr std::string_view temporary_prefix = ".quillmark-";

// The names in `directory` that begin as a redirection's temporaries do.
std::set<std::string> temporaries_in(const fs::path& directory) {
  std::set<std::string> temporaries;
  for (const std::string& name : names_in(directory))
    if (name.starts_with(temporary_prefix)) temporaries.insert(name);
  return temporaries;
}

// `count` empty files named like archives, so that DIR has that many lines to write.
void make_many_entries(const fs::path& directory, int count) {
  fs::create_directories(directory);
  for (int number = 0; number < count; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.ZIP", number);
    std::ofstream(directory / name);
  }
}

// Waits for an entry named like a temporary to be made in `directory` (watched by the
// inotify descriptor `watch`); whether one was within `timeout`.
bool temporary_made(int watch, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t length = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name).starts_with(temporary_prefix))
        return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Look-alikes of a temporary that are not strays: a link to a file outside, a directory
// with a file in it, and one whose process (this test) is alive. `gone` is the number of
// a process that has ended.
std::set<std::string> plant_look_alikes(const fs::path& directory, pid_t gone) {
  const std::string prefix = std::string(temporary_prefix) + std::to_string(gone);
  write_file(directory / "outside.txt", "precious");
  fs::create_symlink(directory / "outside.txt", directory / (prefix + "-7"));
  fs::create_directory(directory / (prefix + "-8"));
  write_file(directory / (prefix + "-8") / "inside", "kept");
  const std::string live = std::string(temporary_prefix) + std::to_string(::getpid()) + "-1";
  write_file(directory / live, "a live process's");
  return {prefix + "-7", prefix + "-8", live};
}

TEST(StrayTemporaries, RunKilledWhileDirWritesAndThenOneMoreRunLeaveNone) {
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  // So many entries that DIR takes a while to write them: the kill comes in the middle.
  make_many_entries(job.root() / "many", 50000);
  job.write_list(dos_path(job.comment_directory()) + "\r\n" + dos_path(job.root() / "many") +
                 "\r\n");
  const std::set<std::string> before = names_in(job.root());

  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, job.root().c_str(), IN_CREATE), 0);
  // Without COMSPEC the listing is written by the program's own process.
  const std::optional<pid_t> run = start_program(job.root(), {"jobs.lst"}, standard_environment(),
                                                 {"/dev/null", "/dev/null", "/dev/null"});
  ASSERT_TRUE(run);
  const bool made = temporary_made(watch, seconds(30));
  ::kill(*run, SIGKILL);
  ::waitpid(*run, nullptr, 0);
  ::close(watch);
  ASSERT_TRUE(made) << "the listing was never begun";
  ASSERT_EQ(temporaries_in(job.root()),
            (std::set<std::string>{std::string(temporary_prefix) + std::to_string(*run) + "-1"}))
      << "killed while DIR wrote: its temporary is left";

  const std::set<std::string> look_alikes = plant_look_alikes(job.root(), *run);
  job.write_list(job.standard_list());
  const UnattendedRun next = job.run_in_process();

  EXPECT_TRUE(ended_normally(next, 2));
  EXPECT_TRUE(archives.updated("A.ZIP", hardening_comment));
  EXPECT_TRUE(archives.updated("B.ZIP", hardening_comment));
  EXPECT_EQ(temporaries_in(job.root()), look_alikes);
  std::set<std::string> expected = before;
  expected.insert(look_alikes.begin(), look_alikes.end());
  expected.insert("outside.txt");
  EXPECT_EQ(names_in(job.root()), expected);
  EXPECT_EQ(file_bytes(job.root() / "outside.txt"), "precious");
  const fs::path planted_directory =
      job.root() / (std::string(temporary_prefix) + std::to_string(*run) + "-8");
  EXPECT_EQ(file_bytes(planted_directory / "inside"), "kept");
}

// A file size limit for the processes this test starts while it lives; this test itself
// writes no file meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

class StrayTemporariesSizeLimit : public ::testing::TestWithParam<Carried> {};

TEST_P(StrayTemporariesSizeLimit, ListingPastTheLimitLeavesNoneAndTheNextRunWorks) {
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  // A listing of some 90 KB, past a limit that the run's own output stays well within.
  make_many_entries(job.root() / "many", 2000);
  job.write_list(dos_path(job.comment_directory()) + "\r\n" + dos_path(job.root() / "many") +
                 "\r\n");
  const std::set<std::string> before = names_in(job.root());
  const bool in_process = GetParam() == Carried::in_process;

  UnattendedRun limited;
  {
    const FileSizeLimit limit(32768);
    limited = job.run_carried(GetParam(), seconds(60));
  }

  // The listing could not be made: it is told, and nothing of it is left.
  EXPECT_TRUE(ended_with_report(limited, "File not found"));
  if (!in_process) {
    EXPECT_EQ(job.interpreter_errors(), "write: File too large\r\n");
  }
  EXPECT_EQ(names_in(job.root()), before);

  job.write_list(job.standard_list());
  const UnattendedRun next = job.run_carried(GetParam());
  EXPECT_TRUE(ended_normally(next, 2));
  EXPECT_TRUE(archives.updated("A.ZIP", hardening_comment));
  EXPECT_TRUE(archives.updated("B.ZIP", hardening_comment));
  EXPECT_EQ(names_in(job.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Interpreters, StrayTemporariesSizeLimit,
                         ::testing::Values(Carried::by_started_interpreter, Carried::in_process),
                         [](const auto& test_case) { return carried_name(test_case.param); });

}  // namespace
}  // namespace quillmark::testing
