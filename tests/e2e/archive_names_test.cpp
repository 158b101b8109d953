// Archives that today's readers open but that once got no new comment: two whose first
// aliases meet, and one that bsdtar padded with zeros. A whole run updates every one.
#include <gtest/gtest.h>

#include <algorithm>

#include "hardening_archives.h"
#include "hardening_job.h"
#include "sample_archives.h"
#include "tmux_host_command.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveNames, EntriesWhoseAliasesMeetAndAPaddedArchiveAreAllUpdated) {
  // The first aliases of the two long names are both ~VX02TKA.ZIP.
  HardeningJob job({"name2934445.zip", "name3051240.zip", "backup 1.zip"});
  const fs::path zips = job.zips();
  {
    // Padded to a whole block, as bsdtar writes an archive to a pipe.
    std::string padded = file_bytes(zips / "backup 1.zip");
    padded.resize(10240, '\0');
    write_file(zips / "padded archive.zip", padded);
  }
  const FileSnapshot before(zips);
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_normally(run, 4));
  for (const char* name : {"name2934445.zip", "name3051240.zip", "backup 1.zip"}) {
    EXPECT_TRUE(before.updated(name, hardening_comment)) << name;
  }
  // The padding is gone with the old comment; the rest is as it was.
  EXPECT_EQ(file_bytes(zips / "padded archive.zip"), file_bytes(zips / "backup 1.zip"));
}

// Host files named like DOS devices are ordinary archives: DIR lists them under aliases,
// through which the archiver reaches the files themselves, never a device. Run both with
// the interpreter started for each command and with its commands carried out in-process.
class ArchiveNamesOfDevices : public ::testing::TestWithParam<Carried> {};

TEST_P(ArchiveNamesOfDevices, AreAllUpdatedAndNothingElseIsTouched) {
  const std::vector<std::string> devices = {"CON.ZIP", "nul.zip",  "Aux.Zip",
                                            "PRN.ZIP", "COM1.ZIP", "lpt3.zip"};
  std::vector<std::string> names = devices;
  names.push_back("PLAIN.ZIP");
  HardeningJob job(names);
  write_file(job.zips() / "NOTES.TXT", "notes\r\n");
  const FileSnapshot before(job.zips());
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run_carried(GetParam());

  EXPECT_TRUE(ended_normally(run, static_cast<int>(names.size()))) << run.standard_error;
  for (const std::string& name : names)
    EXPECT_TRUE(before.updated(name, hardening_comment)) << name;
  EXPECT_TRUE(before.unchanged("NOTES.TXT"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(job.zips()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = names;
  expected.push_back("NOTES.TXT");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_FALSE(job.listing_left());
}

INSTANTIATE_TEST_SUITE_P(Interpreters, ArchiveNamesOfDevices,
                         ::testing::Values(Carried::by_started_interpreter, Carried::in_process),
                         [](const auto& test_case) { return carried_name(test_case.param); });

}  // namespace
}  // namespace quillmark::testing
