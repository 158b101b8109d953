// Unattended runs from inside the archive directory: the listing file appears there after
// the directory was listed, so a table of it made by the listing is out of date at once.
// Every archive must still be reached, and the listing file found and removed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

constexpr std::string_view name_index_run_comment = "Comment from the archive directory\r\n";

class NameIndexRun : public ScratchJob {};

TEST_F(NameIndexRun, WorkingInTheArchiveDirectoryReachesEveryArchive) {
  write_comment_file(root.path(), name_index_run_comment);
  const auto made = archives.make(
      root / "zips", {"A1.ZIP", "lower.zip", "my long archive.zip", "Mixed Case Name.Zip"});
  write_file(root / "zips" / "JOBS.LST", comment_dir() + "\r\n" + dos_path(root / "zips") + "\r\n");
  // Old enough that a table made by the listing would be trusted, were nothing to change.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const UnattendedRun run =
      run_program_unattended(root / "zips", {"JOBS.LST"}, standard_environment());
  EXPECT_TRUE(ended_normally(run, 4)) << run.standard_output << run.standard_error;
  EXPECT_TRUE(archives.carry(made, name_index_run_comment));
  EXPECT_FALSE(std::filesystem::exists(root / "zips" / "NAMES.TMP"));
}

}  // namespace
}  // namespace quillmark::testing
