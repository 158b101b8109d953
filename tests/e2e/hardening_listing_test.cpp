// The temporary listing and the comment file when they are not plain files the program can
// use: each run ends clearly, and no archive gets a comment other than the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hardening_archives.h"
#include "hardening_job.h"

namespace quillmark::testing {
namespace {

// The interpreter cannot write the listing into a directory, and the program cannot read a
// directory as the listing: the run ends there, and the directory stays.
TEST(HardeningListing, ListingThatIsADirectoryEndsWithAccessError) {
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  std::filesystem::create_directory(job.root() / "NAMES.TMP");
  write_file(job.root() / "NAMES.TMP" / "KEEP.TXT", "kept\r\n");
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_with_report(run, "Path/File access error"));
  EXPECT_EQ(job.commands_run().size(), 1u);
  EXPECT_EQ(file_bytes(job.root() / "NAMES.TMP" / "KEEP.TXT"), "kept\r\n");
  EXPECT_TRUE(archives.unchanged("A.ZIP"));
  EXPECT_TRUE(archives.unchanged("B.ZIP"));
}

// A read-only listing is not written over (the interpreter refuses, as DOS does), so the
// program reads the old one as it is, and at the finish it may not delete it.
TEST(HardeningListing, ReadOnlyListingIsReadAsItIsAndKept) {
  HardeningJob job({"A.ZIP", "B.ZIP"});
  const FileSnapshot archives(job.zips());
  const std::string stale = "A        ZIP       705 06-15-94  9:30a\r\n";
  write_file(job.root() / "NAMES.TMP", stale);
  ::chmod((job.root() / "NAMES.TMP").c_str(), 0444);
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_with_report(run, "Path/File access error"));
  EXPECT_EQ(file_bytes(job.root() / "NAMES.TMP"), stale);
  EXPECT_EQ(job.commands_run().size(), 2u);  // the listing, then A.ZIP from the old listing
  EXPECT_TRUE(archives.updated("A.ZIP", hardening_comment));
  EXPECT_TRUE(archives.unchanged("B.ZIP"));
}

// Without the comment file the interpreter cannot open the archiver's input, so the archiver
// never runs: the archives keep their old comment (never an empty one), and still count.
TEST(HardeningListing, MissingCommentFileLeavesArchivesUnchanged) {
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  std::filesystem::remove(job.comment_directory() / "QUILLMRK.CMT");
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_normally(run, 2));
  EXPECT_EQ(job.commands_run().size(), 3u);
  EXPECT_TRUE(archives.unchanged("A.ZIP"));
  EXPECT_TRUE(archives.unchanged("B.ZIP"));
  EXPECT_FALSE(job.listing_left());
}

}  // namespace
}  // namespace quillmark::testing
