// The temporary listing and the comment file when they are not plain files the program can
// use: each run ends clearly, and no archive gets a comment other than the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "hardening_archives.h"
#include "hardening_job.h"
#include "sample_archives.h"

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

// What was in the working directory as NAMES.TMP before the run: the job removes it before
// the listing is made, so the listing is always a new regular file, and the file that the
// old entry pointed to or shared its data with is never written.
enum class Planted : std::uint8_t {
  symbolic_link,   // to a file outside
  directory_link,  // to the directory outside
  hard_link,       // to a file outside
  fifo,
  others_in_sticky_directory,   // another user's file in a sticky working directory
  read_only_with_outside_name,  // holding "..\OUT   ZIP", which names an archive outside
};

struct PlantedCase {
  const char* name;
  Planted planted;
  /// The report the run ends with; none for a normal end with both archives updated.
  const char* report;
};

class HardeningPlantedListing : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(HardeningPlantedListing, NothingButTheListingIsWrittenAndNoOldListingIsRead) {
  namespace fs = std::filesystem;
  const PlantedCase& planted_case = GetParam();
  HardeningJob job;
  const fs::path outside = job.root() / "outside";
  fs::create_directories(outside);
  make_sample_archives(job.root(), {"OUT.ZIP"});  // ZIPS\..\OUT.ZIP
  const std::string precious = "precious\r\n";
  write_file(outside / "precious.txt", precious);
  const FileSnapshot archives(job.zips());
  const FileSnapshot outside_archive(job.root());
  const auto outside_names = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> outside_before = outside_names();
  const fs::path listing = job.root() / "NAMES.TMP";
  const std::string stale = "..\\OUT   ZIP       705 06-15-94  9:30a\r\n";
  switch (planted_case.planted) {
    case Planted::symbolic_link:
      fs::create_symlink(outside / "precious.txt", listing);
      break;
    case Planted::directory_link:
      fs::create_directory_symlink(outside, listing);
      break;
    case Planted::hard_link:
      fs::create_hard_link(outside / "precious.txt", listing);
      break;
    case Planted::fifo:
      ASSERT_EQ(::mkfifo(listing.c_str(), 0644), 0);
      break;
    case Planted::others_in_sticky_directory:
      write_file(listing, stale);
      ASSERT_EQ(::chown(listing.c_str(), 65534, 65534), 0) << "the tests run as root";
      ASSERT_EQ(::chmod(job.root().c_str(), 01777), 0);
      break;
    case Planted::read_only_with_outside_name:
      write_file(listing, stale);
      ASSERT_EQ(::chmod(listing.c_str(), 0444), 0);
      break;
  }
  // A second directory that ends the run with "Bad file name" as soon as the first is done,
  // so that the listing made for it is still there to be looked at.
  job.write_list(job.standard_list() + "C:\\STOP<HERE\r\n");

  const UnattendedRun run = job.run(std::chrono::seconds(20));

  EXPECT_EQ(file_bytes(outside / "precious.txt"), precious);
  EXPECT_EQ(fs::hard_link_count(outside / "precious.txt"), 1u);
  EXPECT_EQ(outside_names(), outside_before);
  EXPECT_TRUE(outside_archive.unchanged("OUT.ZIP"));
  if (planted_case.report == nullptr) {
    EXPECT_TRUE(ended_with_report(run, "Bad file name"));
    EXPECT_TRUE(archives.updated("A.ZIP", hardening_comment));
    EXPECT_TRUE(archives.updated("B.ZIP", hardening_comment));
    // A new regular file of its own, holding the listing of ZIPS.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(listing)));
    EXPECT_EQ(fs::hard_link_count(listing), 1u);
    EXPECT_NE(file_bytes(listing).find("\r\nB        ZIP "), std::string::npos)
        << file_bytes(listing);
  } else {
    // The old listing could not be removed: the run ends there, before any command.
    EXPECT_TRUE(ended_with_report(run, planted_case.report));
    EXPECT_EQ(job.commands_run(), std::vector<std::string>{});
    EXPECT_EQ(file_bytes(listing), stale);
    EXPECT_TRUE(archives.unchanged("A.ZIP"));
    EXPECT_TRUE(archives.unchanged("B.ZIP"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HardeningPlantedListing,
    ::testing::Values(PlantedCase{"SymbolicLink", Planted::symbolic_link, nullptr},
                      PlantedCase{"LinkToDirectory", Planted::directory_link, nullptr},
                      PlantedCase{"HardLink", Planted::hard_link, nullptr},
                      PlantedCase{"Fifo", Planted::fifo, nullptr},
                      PlantedCase{"OthersInStickyDirectory", Planted::others_in_sticky_directory,
                                  "Path/File access error"},
                      PlantedCase{"ReadOnlyWithOutsideName", Planted::read_only_with_outside_name,
                                  "Path/File access error"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// What another process puts as NAMES.TMP in the second after the listing was made: the
// job reads only a regular file, without waiting on it, and refuses any archive name that
// a DOS listing cannot hold before it runs anything for it.
struct SwappedCase {
  const char* name;
  /// Shell commands run in the working directory after the listing command.
  const char* swap;
  const char* report;
};

class HardeningSwappedListing : public ::testing::TestWithParam<SwappedCase> {};

TEST_P(HardeningSwappedListing, EndsBeforeAnyArchiverCommand) {
  const SwappedCase& swapped = GetParam();
  HardeningJob job;
  make_sample_archives(job.root(), {"OUT.ZIP"});
  const FileSnapshot archives(job.zips());
  const FileSnapshot outside_archive(job.root());
  job.add_interpreter_steps("", swapped.swap);
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run(std::chrono::seconds(20));

  EXPECT_TRUE(ended_with_report(run, swapped.report));
  ASSERT_EQ(job.commands_run().size(), 1u) << "only the listing command";
  EXPECT_TRUE(outside_archive.unchanged("OUT.ZIP"));
  EXPECT_TRUE(archives.unchanged("A.ZIP"));
  EXPECT_TRUE(archives.unchanged("B.ZIP"));
}

// A listing of one archive line whose name columns hold NAME_COLUMNS.
#define LISTING_WITH(NAME_COLUMNS) \
  "rm -f NAMES.TMP; printf '" NAME_COLUMNS "       705 06-15-94  9:30a\\r\\n' > NAMES.TMP"

INSTANTIATE_TEST_SUITE_P(
    Swaps, HardeningSwappedListing,
    ::testing::Values(
        SwappedCase{"Fifo", "rm -f NAMES.TMP; mkfifo NAMES.TMP", "Path/File access error"},
        SwappedCase{"LinkToZeroDevice", "rm -f NAMES.TMP; ln -s /dev/zero NAMES.TMP",
                    "Path/File access error"},
        SwappedCase{"ParentDirectory", LISTING_WITH("..\\\\OUT   ZIP"), "Bad file name"},
        SwappedCase{"Slash", LISTING_WITH("X/Y      ZIP"), "Bad file name"},
        SwappedCase{"DriveColon", LISTING_WITH("C:OUT    ZIP"), "Bad file name"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Without the comment file the interpreter cannot open the archiver's input, so the archiver
// never runs: the archives keep their old comment (never an empty one), and still count.
TEST(HardeningListing, MissingCommentFileLeavesArchivesUnchanged) {
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  std::filesystem::remove(job.comment_directory() / "QUILLMRK.CMT");
  job.write_list(job.standard_list());

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_normally(run, 2, 3));
  // A started interpreter shows only its exit status, and the account says so.
  const std::string verdict =
      ": not known to be changed: the archiver's command, run as a program of its own, ended "
      "with exit status 1\n";
  EXPECT_EQ(run.standard_error, "quillmark: " + (job.zips() / "A.ZIP").string() + verdict +
                                    "quillmark: " + (job.zips() / "B.ZIP").string() + verdict);
  EXPECT_EQ(job.commands_run().size(), 3u);
  EXPECT_TRUE(archives.unchanged("A.ZIP"));
  EXPECT_TRUE(archives.unchanged("B.ZIP"));
  EXPECT_FALSE(job.listing_left());
}

}  // namespace
}  // namespace quillmark::testing
