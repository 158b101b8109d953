// Archives that today's readers open but that once got no new comment: two whose first
// aliases meet, and one that bsdtar padded with zeros. A whole run updates every one.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillmark::testing
