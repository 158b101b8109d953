// Archives the archiver must not or cannot change, beside ones it must: read-only, damaged,
// linked, and on a disk that is full. Each ends up updated exactly or byte for byte as it
// was, and the run still ends normally.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "hardening_archives.h"
#include "hardening_job.h"
#include "sample_archives.h"
#include "tmux_host_command.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

ino_t inode_of(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_ino;
}

TEST(HardeningArchive, EachKindIsUpdatedExactlyOrLeftAsItWas) {
  HardeningJob job({"PLAIN.ZIP", "RDONLY.ZIP", "HARD.ZIP", "CUT.ZIP"});
  const fs::path zips = job.zips();
  make_sample_archives(job.root() / "elsewhere", {"TARGET.ZIP"});
  ::chmod((zips / "RDONLY.ZIP").c_str(), 0444);
  fs::create_hard_link(zips / "HARD.ZIP", zips / "HARD2.ZIP");
  // Damaged: the central directory cut off, and a file that only holds an end signature.
  {
    const std::string whole = file_bytes(zips / "CUT.ZIP");
    write_file(zips / "CUT.ZIP", whole.substr(0, whole.size() / 2));
  }
  write_file(zips / "FAKE.ZIP", std::string("junk PK\x05\x06 junk", 15));
  fs::create_symlink(job.root() / "elsewhere" / "TARGET.ZIP", zips / "LINK.ZIP");
  fs::create_symlink(job.root() / "nowhere.zip", zips / "DANGLING.ZIP");
  fs::create_directory(zips / "FOLDER.ZIP");
  const FileSnapshot before(zips);
  const FileSnapshot elsewhere(job.root() / "elsewhere");
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  // Every entry that DIR lists is handed to the archiver and counted, whatever it is.
  // Those left unchanged make the run end with status 3.
  EXPECT_TRUE(ended_normally(run, 9, 3));
  EXPECT_TRUE(before.updated("PLAIN.ZIP", hardening_comment));
  EXPECT_TRUE(before.unchanged("RDONLY.ZIP"));
  EXPECT_EQ(fs::status(zips / "RDONLY.ZIP").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(before.unchanged("CUT.ZIP"));
  EXPECT_TRUE(before.unchanged("FAKE.ZIP"));
  // Both names of the hard link see the one update, and they are still one file.
  EXPECT_TRUE(before.updated("HARD.ZIP", hardening_comment));
  EXPECT_EQ(file_bytes(zips / "HARD2.ZIP"), file_bytes(zips / "HARD.ZIP"));
  EXPECT_EQ(inode_of(zips / "HARD.ZIP"), inode_of(zips / "HARD2.ZIP"));
  // The link stays a link; the archive it points to is updated.
  EXPECT_TRUE(fs::is_symlink(zips / "LINK.ZIP"));
  EXPECT_TRUE(elsewhere.updated("TARGET.ZIP", hardening_comment));
  EXPECT_TRUE(fs::is_symlink(zips / "DANGLING.ZIP"));
  EXPECT_FALSE(fs::exists(job.root() / "nowhere.zip"));
  EXPECT_TRUE(fs::is_directory(zips / "FOLDER.ZIP"));
}

/// A small tmpfs of its own, mounted over `directory` for the test's life.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& directory) : directory_(directory) {
    fs::create_directories(directory);
    if (::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=200k") != 0)
      refusal_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (refusal_.empty()) ::umount2(directory_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  /// Why the disk could not be mounted; empty when it was.
  const std::string& refusal() const { return refusal_; }

  /// Writes a filler file until the disk refuses more.
  void fill() const {
    std::ofstream filler(directory_ / "filler.bin", std::ios::binary);
    const std::string block(4096, 'F');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }

 private:
  fs::path directory_;
  std::string refusal_;
};

// The archiver reserves the room first: on a full disk an archive whose comment would grow
// into a new block keeps every byte, and one whose comment shrinks is updated.
TEST(HardeningArchive, FullDiskLeavesGrowingArchiveUnchanged) {
  const std::string new_comment(5000, 'N');
  HardeningJob job({}, new_comment);
  SmallDisk disk(job.zips());
  if (!disk.refusal().empty()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.refusal();
  make_sample_archives(job.zips(), {"GROWS.ZIP"});
  const HostCommandResult made = run_host_command(
      {"python3", std::string(QUILLMARK_SOURCE_DIR) + "/scripts/make-sample-archives", "--comment",
       std::string(7000, 'O'), job.zips().string(), "SHRINKS.ZIP"});
  ASSERT_EQ(made.exit_status, 0);
  disk.fill();
  const FileSnapshot before(job.zips());
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_normally(run, 2, 3));
  EXPECT_TRUE(before.unchanged("GROWS.ZIP"));
  EXPECT_EQ(fs::file_size(job.zips() / "GROWS.ZIP"), before.before("GROWS.ZIP").size());
  EXPECT_TRUE(before.updated("SHRINKS.ZIP", new_comment));
}

}  // namespace
}  // namespace quillmark::testing
