// The dry run through the real program and its bundled interpreter and archiver: the job
// goes through every archive, but afterwards every file is as it was, bytes, times and
// permissions, no NAMES.TMP is left, and standard error names every archive with what a
// run would make of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "host/owned_descriptor.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view dry_run_comment = "Comment of the dry run\r\n";

/// Every entry under a directory as the host has it: bytes, modification time to the
/// nanosecond, mode. Any difference after a run is a change the run made.
class TreeState {
 public:
  explicit TreeState(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      struct stat status {};
      if (::lstat(entry.path().c_str(), &status) != 0) continue;
      State& state = states_[entry.path().string()];
      state.mode = status.st_mode;
      state.modified = status.st_mtim;
      if (S_ISREG(status.st_mode)) state.bytes = read_file(entry.path());
    }
  }

  /// What differs from `other`, one line per entry; empty when nothing does.
  std::string differences(const TreeState& other) const {
    std::string told;
    for (const auto& [path, state] : states_) {
      const auto found = other.states_.find(path);
      if (found == other.states_.end()) {
        told += path + ": gone\n";
      } else if (!(found->second == state)) {
        told += path + ": changed\n";
      }
    }
    for (const auto& [path, state] : other.states_) {
      if (!states_.contains(path)) told += path + ": new\n";
    }
    return told;
  }

 private:
  struct State {
    mode_t mode = 0;
    timespec modified{};
    std::string bytes;
    bool operator==(const State& other) const {
      return mode == other.mode && modified.tv_sec == other.modified.tv_sec &&
             modified.tv_nsec == other.modified.tv_nsec && bytes == other.bytes;
    }
  };
  std::map<std::string, State> states_;
};

class DryRun : public ScratchJob {
 protected:
  UnattendedRun dry_run(const std::vector<std::string>& environment = standard_environment()) {
    return run_program_unattended(root.path(), {"--dry-run", "jobs.lst"}, environment);
  }
  std::string zips() const { return (root / "zips").string(); }
};

/// Standard error holds exactly these lines, in any order: one per archive, as the listing
/// had them, and nothing else.
::testing::AssertionResult tells_exactly(const std::string& told,
                                         const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (told.find("quillmark: " + line + "\n") == std::string::npos)
      return ::testing::AssertionFailure() << "no line \"" << line << "\" in:\n" << told;
  }
  if (std::count(told.begin(), told.end(), '\n') != static_cast<long>(lines.size()))
    return ::testing::AssertionFailure() << "other lines besides in:\n" << told;
  return ::testing::AssertionSuccess();
}

TEST_F(DryRun, ChangesNothingAndNamesEveryArchiveWithWhatARunWouldDo) {
  write_comment_file(root.path(), dry_run_comment);
  const fs::path directory = root / "zips";
  make_sample_archives(
      directory, {"GOOD1.ZIP", "GOOD2.ZIP", "my long archive.zip", "RDONLY.ZIP", "LOCKED.ZIP"});
  write_file(directory / "X.ZIP", std::string("not an archive at all"));
  ::chmod((directory / "RDONLY.ZIP").c_str(), 0444);
  write_list({dos_path(directory), dos_path(root / "nowhere")});
  // Another process's lock: a run would wait for it, a dry run tells it as it finds it.
  const platform::OwnedDescriptor holder(::open((directory / "LOCKED.ZIP").c_str(), O_RDONLY));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  const TreeState before(root.path());

  const UnattendedRun result = dry_run();

  // The screen counts every archive handed on, as in a run; 3: some would be left.
  EXPECT_TRUE(ended_normally(result, 6, 3)) << result.standard_error;
  EXPECT_EQ(before.differences(TreeState(root.path())), "");
  EXPECT_FALSE(holds_listing_file(root.path()));
  const std::string z = zips();
  EXPECT_TRUE(
      tells_exactly(result.standard_error,
                    {z + "/GOOD1.ZIP: would be changed", z + "/GOOD2.ZIP: would be changed",
                     // By its host name, never the alias the listing gave it.
                     z + "/my long archive.zip: would be changed",
                     z + "/X.ZIP: would be left unchanged: not a ZIP archive",
                     z + "/RDONLY.ZIP: would be left unchanged: read-only",
                     z + "/LOCKED.ZIP: would be left unchanged: being changed by another program",
                     root.path().string() + "/NOWHERE: directory not found"}));
}

// A run groups four archives with one reason into a line; a dry run names each. A
// NAMES.TMP there before is removed before the first listing, as a run removes it.
TEST_F(DryRun, TooLongACommentNamesEachArchiveAndRemovesAnEarlierListing) {
  write_comment_file(root.path(), std::string(70000, 'C'));
  const std::vector<std::string> names = {"A1.ZIP", "A2.ZIP", "A3.ZIP", "A4.ZIP"};
  make_sample_archives(root / "zips", names);
  write_list({dos_path(root / "zips")});
  write_file(root / "NAMES.TMP", std::string("an earlier listing\r\n"));
  const TreeState before(root / "zips");

  const UnattendedRun result = dry_run();

  EXPECT_TRUE(ended_normally(result, 4, 3)) << result.standard_error;
  EXPECT_EQ(before.differences(TreeState(root / "zips")), "");
  EXPECT_FALSE(holds_listing_file(root.path()));
  std::vector<std::string> lines;
  for (const std::string& name : names)
    lines.push_back(zips() + "/" + name +
                    ": would be left unchanged: the comment is longer than 65535 bytes");
  EXPECT_TRUE(tells_exactly(result.standard_error, lines));
}

TEST_F(DryRun, WhereEveryArchiveWouldBeChangedEndsWithStatusZero) {
  write_comment_file(root.path(), dry_run_comment);
  make_sample_archives(root / "zips", {"A.ZIP", "long archive name.zip"});
  write_list({dos_path(root / "zips")});
  const TreeState before(root.path());

  const UnattendedRun result = dry_run();

  EXPECT_TRUE(ended_normally(result, 2, 0)) << result.standard_error;
  EXPECT_EQ(before.differences(TreeState(root.path())), "");
  EXPECT_TRUE(tells_exactly(
      result.standard_error,
      {zips() + "/A.ZIP: would be changed", zips() + "/long archive name.zip: would be changed"}));
}

// An interpreter of the user's would start a real archiver: refused before anything runs.
TEST_F(DryRun, AnotherInterpreterIsRefusedAtOnce) {
  write_comment_file(root.path(), dry_run_comment);
  make_sample_archives(root / "zips", {"A.ZIP"});
  write_list({dos_path(root / "zips")});
  fs::create_directories(root / "interp");
  const std::string comspec = install_interpreter_script(
      root / "interp" / "command.com",
      "#!/bin/sh\necho started >> '" + (root / "interp" / "STARTED").string() + "'\n");
  const TreeState before(root.path());

  const UnattendedRun result = dry_run(standard_environment_with(comspec));

  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_TRUE(result.standard_error.starts_with("quillmark: --dry-run: the command interpreter " +
                                                (root / "interp" / "command.com").string() +
                                                " is not the bundled one"))
      << result.standard_error;
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);
  EXPECT_EQ(before.differences(TreeState(root.path())), "");
}

}  // namespace
}  // namespace quillmark::testing
