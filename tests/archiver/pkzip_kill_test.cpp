// Killing the archiver at any instant: whatever the kill leaves, unzip still tests the
// archive clean without a warning, everything before the comment length is as it was, and the next
// run puts its own comment in place. Real kills at random moments of a process making the
// replacement, and kills of the archiver program at each step of it, where the test variant
// stops itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archiver/comment_replacer.h"
#include "pkzip_fixtures/pkzip_archives.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace {

using pkzip_test::Bytes;
using Clock = std::chrono::steady_clock;

Bytes comment_of(std::size_t length, char fill) {
  Bytes comment(length, static_cast<std::uint8_t>(fill));
  for (std::size_t index = 70; index < length; index += 72)
    comment[index - 1] = '\r', comment[index] = '\n';
  return comment;
}

using pkzip_test::with_comment;

/// A comment change from one length to another, long enough that the write spans pages.
struct Change {
  const char* name;
  std::size_t old_length;
  std::size_t new_length;
};

const Change changes[] = {{"growing", 20, 9000}, {"shrinking", 9000, 20}};

/// What a kill left: the old archive, the new one, a comment running past the end of the
/// file, or a file whole in length but partly replaced (the old comment and the zeros of a
/// growth after it, the new length and a comment partly written, the rest of a longer old
/// comment after the new one).
enum class Left { old_archive, new_archive, cut_short, partly_written };

/// An archive in a directory of its own, and the old and new forms of it.
class KillScene {
 public:
  explicit KillScene(const Change& change) {
    std::filesystem::copy_file(pkzip_test::archive_fixture("zip_plain"), archive_);
    // The plain archive has no comment: everything before its last two bytes stays.
    const Bytes plain = pkzip_test::read_file(archive_);
    prefix_.assign(plain.begin(), plain.end() - 2);
    old_ = with_comment(prefix_, comment_of(change.old_length, 'o'));
    new_comment_ = comment_of(change.new_length, 'n');
    new_ = with_comment(prefix_, new_comment_);
  }

  const std::filesystem::path& directory() const { return directory_.path(); }
  const Bytes& new_comment() const { return new_comment_; }
  void put_old_archive() const { pkzip_test::write_file(archive_, old_); }

  /// Checks what a killed run left and that the next run repairs it; what it was.
  Left check_and_repair() const {
    const Bytes now = pkzip_test::read_file(archive_);
    if (now.size() < prefix_.size() + 2) {
      ADD_FAILURE() << "the kill cut the archive to " << now.size() << " bytes";
      return Left::partly_written;
    }
    EXPECT_TRUE(std::equal(prefix_.begin(), prefix_.end(), now.begin()))
        << "the kill changed bytes before the comment length";
    // A comment that runs past the end of the file is one unzip warns of ("comment
    // truncated", status 1): a lengthening must grow the file before it writes the comment.
    const std::size_t stated = now[prefix_.size()] | now[prefix_.size() + 1] << 8;
    const bool cut_short = prefix_.size() + 2 + stated > now.size();
    const Left left = now == old_   ? Left::old_archive
                      : now == new_ ? Left::new_archive
                      : cut_short   ? Left::cut_short
                                    : Left::partly_written;
    const auto tested = pkzip_test::run_process({"unzip", "-t", archive_.string()});
    EXPECT_EQ(tested.exit_status, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;

    const Bytes next = comment_of(333, 'x');
    const auto outcome = replace(next);
    EXPECT_EQ(outcome.status, quillmark::archiver::ReplaceStatus::replaced) << outcome.message;
    EXPECT_TRUE(pkzip_test::read_file(archive_) == with_comment(prefix_, next));
    return left;
  }

  /// One replacement, as the archiver makes it once it has its arguments and comment.
  quillmark::archiver::ReplaceOutcome replace(const Bytes& comment) const {
    return quillmark::archiver::replace_comment(
        quillmark::platform::host_calls(),
        quillmark::archiver::replacement_of(archive_.string(), "A.ZIP", comment));
  }

  pkzip_test::StartedProcess start(const std::string& program,
                                   const std::vector<std::string>& environment = {}) const {
    return pkzip_test::StartedProcess({program, "-k", "-z", "A.ZIP"}, new_comment_, directory(),
                                      environment);
  }

 private:
  pkzip_test::TemporaryDirectory directory_;
  std::filesystem::path archive_ = directory_ / "a.zip";
  Bytes prefix_;
  Bytes old_;
  Bytes new_comment_;
  Bytes new_;
};

/// A process of its own that makes one replacement and ends: forked, not started anew, and
/// saying when it is about to begin, so that a kill at a random instant after that lands
/// inside the replacement often. Returns once it has begun.
pid_t fork_replacement(const KillScene& scene) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    const auto outcome = scene.replace(scene.new_comment());
    ::_exit(outcome.status == quillmark::archiver::ReplaceStatus::replaced ? 0 : 1);
  }
  ::close(ready[1]);
  if (child < 0) throw std::runtime_error("fork failed");
  char byte = 0;
  while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  return child;
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(ArchiverKilled, AtRandomInstantsLeavesWhatTheNextRunRepairs) {
  if (!pkzip_test::have_program("unzip")) GTEST_SKIP() << "unzip is not installed";
  constexpr int trials = 200;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const KillScene scene(change);
    // How long a replacement process lives here once it has begun, so that the kills
    // spread over that.
    std::vector<Clock::duration> runs;
    for (int run = 0; run < 5; ++run) {
      scene.put_old_archive();
      const pid_t child = fork_replacement(scene);
      const auto started = Clock::now();
      const int status = wait_for(child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      runs.push_back(Clock::now() - started);
    }
    std::sort(runs.begin(), runs.end());
    const auto lifetime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(runs[2]).count();

    std::mt19937 random(20261222);
    std::uniform_int_distribution<long> delay_ns(0, lifetime_ns);
    int counts[4] = {};
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      scene.put_old_archive();
      const pid_t child = fork_replacement(scene);
      const auto kill_at = Clock::now() + std::chrono::nanoseconds(delay_ns(random));
      while (Clock::now() < kill_at) {
      }
      ::kill(child, SIGKILL);
      wait_for(child);
      ++counts[int(scene.check_and_repair())];
      if (testing::Test::HasFailure()) break;
    }
    std::printf(
        "%s, %d kills: %d left the old archive, %d the new one, %d a comment cut short, %d "
        "one partly written\n",
        change.name, trials, counts[0], counts[1], counts[2], counts[3]);
  }
}

TEST(ArchiverKilled, AtEachStepLeavesWhatTheNextRunRepairs) {
  if (!pkzip_test::have_program("unzip")) GTEST_SKIP() << "unzip is not installed";
  struct Step {
    const char* after;
    Left growing;  // what a kill there leaves; shrinking passes no reservation
    Left shrinking;
  };
  const Step steps[] = {
      {"flock", Left::old_archive, Left::old_archive},
      {"fallocate", Left::old_archive, Left::old_archive},  // the size is unchanged
      // Growing: the zeros of the growth after the old comment; shrinking: the new comment.
      {"ftruncate", Left::partly_written, Left::new_archive},
      // Half the new length and comment written: after it the growth's zeros, or the rest
      // of the old comment.
      {"pwrite-half", Left::partly_written, Left::partly_written},
      {"pwrite", Left::new_archive, Left::partly_written},  // the old comment's rest remains
  };
  for (const Change& change : changes) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(change.name) + ", killed after " + step.after);
      const KillScene scene(change);
      scene.put_old_archive();
      pkzip_test::StartedProcess archiver = scene.start(
          QUILLMARK_STOPPING_PKZIP, {std::string("QUILLMARK_TEST_STOP_AFTER=") + step.after});
      if (!archiver.wait_until_stopped()) {
        // Only a shortening never reserves: the run went through.
        const bool growing = change.new_length > change.old_length;
        EXPECT_TRUE(!growing && std::string_view(step.after) == "fallocate")
            << archiver.wait().output;
        continue;
      }
      archiver.signal(SIGKILL);
      archiver.wait();
      const Left left = scene.check_and_repair();
      EXPECT_EQ(int(left),
                int(change.new_length > change.old_length ? step.growing : step.shrinking));
    }
  }
}

}  // namespace
