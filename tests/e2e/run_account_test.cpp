// The run's account, through the real program and its bundled interpreter and archiver:
// after the screen, standard error names each archive it left unchanged and why (by its host
// name, never an alias), each directory it could not work on, and the cause of a failure
// report; exit status 3 when the job ended but left work undone.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "hardening_archives.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr std::string_view run_account_comment = "Comment of the account tests\r\n";

class RunAccount : public ScratchJob {
 protected:
  UnattendedRun run(const std::vector<std::string>& arguments = {"jobs.lst"}) const {
    return run_program_unattended(root.path(), arguments, standard_environment(), seconds(60));
  }
  std::string zips() const { return (root / "zips").string(); }
};

TEST_F(RunAccount, NamesEachArchiveLeftUnchangedByItsHostPathAndWhy) {
  write_comment_file(root.path(), run_account_comment);
  const fs::path zips = root / "zips";
  make_sample_archives(zips, {"GOOD.ZIP", "CUT.ZIP", "RDONLY.ZIP"});
  write_file(zips / "BAD.ZIP", std::string("not an archive at all"));
  // A long name has an alias on the screen; the account gives the host's name.
  write_file(zips / "my broken archive.zip", std::string("not an archive either"));
  const std::string whole = file_bytes(zips / "CUT.ZIP");
  write_file(zips / "CUT.ZIP", whole.substr(0, whole.size() / 2));
  // Its first bytes gone: the end record's offsets agree with nothing.
  write_file(zips / "FAKE.ZIP", whole.substr(40));
  ::chmod((zips / "RDONLY.ZIP").c_str(), 0444);
  fs::create_directory(zips / "FOLDER.ZIP");
  const FileSnapshot before(zips);
  write_list({dos_path(zips)});

  const UnattendedRun result = run();

  // The screen still counts every archive handed to the archiver.
  EXPECT_TRUE(ended_normally(result, 7, 3)) << result.standard_error;
  const std::string z = zips.string();
  for (const std::string& line : {
           z + "/BAD.ZIP: left unchanged: not a ZIP archive",
           // Its second half, with the end record, is gone.
           z + "/CUT.ZIP: left unchanged: not a ZIP archive",
           z + "/FAKE.ZIP: left unchanged: a damaged ZIP archive",
           z + "/FOLDER.ZIP: left unchanged: a directory, not a ZIP archive",
           z + "/RDONLY.ZIP: left unchanged: read-only",
           z + "/my broken archive.zip: left unchanged: not a ZIP archive",
       }) {
    EXPECT_NE(result.standard_error.find("quillmark: " + line + "\n"), std::string::npos)
        << line << "\n"
        << result.standard_error;
  }
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 6)
      << result.standard_error;
  EXPECT_EQ(result.standard_error.find('~'), std::string::npos) << "an alias was named";
  EXPECT_TRUE(before.updated("GOOD.ZIP", run_account_comment));
  for (const char* name : {"BAD.ZIP", "CUT.ZIP", "FAKE.ZIP", "RDONLY.ZIP", "my broken archive.zip"})
    EXPECT_TRUE(before.unchanged(name)) << name;
}

TEST_F(RunAccount, RunThatChangedEveryArchiveTellsNothing) {
  write_comment_file(root.path(), run_account_comment);
  const auto made = archives.make(root / "zips", {"A.ZIP", "long archive name.zip"});
  write_list({dos_path(root / "zips")});

  const UnattendedRun result = run();

  EXPECT_TRUE(ended_normally(result, 2));
  EXPECT_EQ(result.standard_error, "");
  EXPECT_TRUE(archives.carry(made, run_account_comment));
}

// Up to three archives of a directory with one reason are named one by one; more are one
// line under their directory, with their count.
struct GroupCase {
  const char* name;
  int archives;
  int lines;
};

void PrintTo(const GroupCase& c, std::ostream* out) {
  *out << c.name;
}

class RunAccountGroups : public RunAccount, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(RunAccountGroups, TooLongACommentChangesNoArchiveAndSaysSo) {
  const GroupCase& group = GetParam();
  write_comment_file(root.path(), std::string(70000, 'C'));
  std::vector<std::string> names;
  for (int index = 0; index < group.archives; ++index)
    names.push_back("A" + std::to_string(index) + ".ZIP");
  make_sample_archives(root / "zips", names);
  const FileSnapshot before(root / "zips");
  write_list({dos_path(root / "zips")});

  const UnattendedRun result = run();

  EXPECT_TRUE(ended_normally(result, group.archives, 3));
  const std::string reason = "left unchanged: the comment is longer than 65535 bytes\n";
  if (group.lines == 1) {
    EXPECT_EQ(result.standard_error, "quillmark: " + zips() + ": " +
                                         std::to_string(group.archives) + " archives " + reason);
  } else {
    std::string expected;
    for (const std::string& name : names)
      expected += "quillmark: " + zips() + "/" + name + ": " + reason;
    EXPECT_EQ(result.standard_error, expected);
  }
  for (const std::string& name : names) EXPECT_TRUE(before.unchanged(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Counts, RunAccountGroups,
                         ::testing::Values(GroupCase{"ThreeNamedOneByOne", 3, 3},
                                           GroupCase{"FourCountedInOneLine", 4, 1}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(RunAccount, MissingCommentFileIsNamedForEachArchive) {
  fs::create_directories(root / "cmt");
  make_sample_archives(root / "zips", {"A.ZIP", "B.ZIP"});
  const FileSnapshot before(root / "zips");
  write_list({dos_path(root / "zips")});

  const UnattendedRun result = run();

  EXPECT_TRUE(ended_normally(result, 2, 3));
  const std::string reason = ": left unchanged: the comment file " + (root / "cmt").string() +
                             "/QUILLMRK.CMT cannot be read: No such file or directory\n";
  EXPECT_EQ(result.standard_error, "quillmark: " + zips() + "/A.ZIP" + reason +
                                       "quillmark: " + zips() + "/B.ZIP" + reason);
  EXPECT_TRUE(before.unchanged("A.ZIP"));
  EXPECT_TRUE(before.unchanged("B.ZIP"));
}

TEST_F(RunAccount, MissingDirectoryIsNamedAndTheOthersAreDone) {
  write_comment_file(root.path(), run_account_comment);
  const auto made = archives.make(root / "zips", {"A.ZIP"});
  write_list({dos_path(root / "nowhere" / "zips"), dos_path(root / "zips")});

  const UnattendedRun result = run();

  EXPECT_TRUE(ended_normally(result, 1, 3));
  // The part that exists by its host name, the rest as it was given.
  EXPECT_EQ(result.standard_error,
            "quillmark: " + root.path().string() + "/NOWHERE/ZIPS: directory not found\n");
  EXPECT_TRUE(archives.carry(made, run_account_comment));
}

TEST_F(RunAccount, BytesDroppedAfterAnArchiveAreToldWithoutFailingTheRun) {
  write_comment_file(root.path(), run_account_comment);
  make_sample_archives(root / "zips", {"PADDED.ZIP"});
  const fs::path padded = root / "zips" / "PADDED.ZIP";
  write_file(padded, file_bytes(padded) + std::string(100, '\0'));
  write_list({dos_path(root / "zips")});

  const UnattendedRun result = run();

  EXPECT_TRUE(ended_normally(result, 1));
  EXPECT_EQ(result.standard_error, "quillmark: " + padded.string() +
                                       ": changed; bytes after the archive's end were dropped\n");
  EXPECT_EQ(archive_comment(padded), run_account_comment);
}

// The failure report, on the screen or in the redirected output as the PC had it, is told
// on standard error too, naming the file and the cause.
TEST_F(RunAccount, MissingListFileIsNamedWithTheCause) {
  const UnattendedRun result = run({"nosuch.lst"});

  EXPECT_TRUE(ended_with_report(result, "File not found"));
  EXPECT_EQ(result.standard_error, "quillmark: nosuch.lst: No such file or directory\n");
}

TEST_F(RunAccount, CommandOverTheLimitNamesThePathAndTheRemedy) {
  // 71 characters of comment directory: with the directory and the archive name, the
  // archiver's command passes 124 characters.
  const fs::path comment = root / "a-rather-long-directory" / "holding-the-comment-file" / "CMT";
  fs::create_directories(comment);
  write_file(comment / "QUILLMRK.CMT", std::string(run_account_comment));
  make_sample_archives(root / "zips", {"ARCHIVE1.ZIP"});
  const FileSnapshot before(root / "zips");
  write_file(root / "jobs.lst", dos_path(comment) + "\r\n" + dos_path(root / "zips") + "\r\n");

  const UnattendedRun result = run();

  EXPECT_TRUE(ended_with_report(result, "Illegal function call"));
  const std::string& told = result.standard_error;
  EXPECT_TRUE(told.starts_with("quillmark: " + dos_path(comment) + "\\: ")) << told;
  EXPECT_NE(told.find("124-character limit"), std::string::npos) << told;
  EXPECT_NE(told.find("shorter relative path"), std::string::npos) << told;
  EXPECT_NE(told.find("symbolic link"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_TRUE(before.unchanged("ARCHIVE1.ZIP"));
}

TEST_F(RunAccount, MissingCommandInterpreterIsNamed) {
  write_comment_file(root.path(), run_account_comment);
  make_sample_archives(root / "zips", {"A.ZIP"});
  const FileSnapshot before(root / "zips");
  write_list({dos_path(root / "zips")});

  const UnattendedRun result = run_program_unattended(
      root.path(), {"jobs.lst"}, standard_environment_with("COMSPEC=C:\\NOWHERE\\COMMAND.COM"));

  EXPECT_TRUE(ended_with_report(result, "Illegal function call"));
  EXPECT_EQ(result.standard_error,
            "quillmark: C:\\NOWHERE\\COMMAND.COM: the command interpreter was not found\n");
  EXPECT_TRUE(before.unchanged("A.ZIP"));
}

/// A tmpfs of its own over `directory`, made read-only once `fill` has put files in it.
class ReadOnlyDisk {
 public:
  explicit ReadOnlyDisk(const fs::path& directory) : directory_(directory) {
    fs::create_directories(directory);
    if (::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
      refusal_ = std::strerror(errno);
  }
  ~ReadOnlyDisk() {
    if (refusal_.empty()) ::umount2(directory_.c_str(), MNT_DETACH);
  }
  ReadOnlyDisk(const ReadOnlyDisk&) = delete;
  ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;

  const std::string& refusal() const { return refusal_; }
  bool make_read_only() const {
    return ::mount("tmpfs", directory_.c_str(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }

 private:
  fs::path directory_;
  std::string refusal_;
};

TEST_F(RunAccount, WorkingDirectoryThatMayNotBeWrittenIsNamedAsSuch) {
  write_comment_file(root.path(), run_account_comment);
  make_sample_archives(root / "zips", {"A.ZIP"});
  const FileSnapshot before(root / "zips");
  const fs::path work = root / "work";
  const ReadOnlyDisk disk(work);
  if (!disk.refusal().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.refusal();
  write_file(work / "jobs.lst", comment_dir() + "\r\n" + dos_path(root / "zips") + "\r\n");
  ASSERT_TRUE(disk.make_read_only()) << std::strerror(errno);

  const UnattendedRun result =
      run_program_unattended(work, {"jobs.lst"}, standard_environment(), seconds(60));

  EXPECT_TRUE(ended_with_report(result, "File not found"));
  EXPECT_EQ(result.standard_error,
            "quillmark: " + work.string() +
                ": the working directory may not be written, so the listing NAMES.TMP cannot be "
                "made in it: Read-only file system\n");
  EXPECT_TRUE(before.unchanged("A.ZIP"));
}

}  // namespace
}  // namespace quillmark::testing
