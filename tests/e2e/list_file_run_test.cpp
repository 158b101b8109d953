// Runs of the real program on a list file, in a terminal of its own: the screens it shows,
// the comments it leaves and what it leaves behind.
#include <gtest/gtest.h>

#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

// The tests look for this text in the archives a run should have updated. Two of them also look
// for old_archive_comment where nothing may change, so the two texts must stay different for those
// checks to mean anything.
constexpr std::string_view list_file_run_comment =
    "QUILLMARK end-to-end run\r\nSecond line of it\r\n";

class ListFileRun : public ScratchJob {
 protected:
  // Runs before each test body, so the comment file is in place before a session starts and a test
  // only has to add its archives and its list.
  void SetUp() override { write_comment_file(root.path(), list_file_run_comment); }
};

// The middle directory exists but holds only a text file: it must add nothing to the total and
// must not stop the run before the third, hence 2 + 0 + 5 = 7.
TEST_F(ListFileRun, ThreeDirectoriesOfTwoNoneAndFiveArchivesTotalSeven) {
  const auto first = archives.make(root / "one", {"alpha.zip", "beta.zip"});
  std::filesystem::create_directories(root / "two");
  write_file(root / "two" / "readme.txt", "not an archive\r\n");
  const auto third =
      archives.make(root / "three", {"c1.zip", "c2.zip", "c3.zip", "c4.zip", "c5.zip"});
  write_list({dos_path(root / "one"), dos_path(root / "two"), dos_path(root / "three")});

  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));

  ExpectedScreen reading;
  expect_title_banner(reading);
  // The list gives the path without a closing backslash; the banner is expected to show it with
  // one.
  expect_reading_banner(reading, dos_path(root / "one") + "\\");
  // This screen is passed through during the run, so it has to be caught before waiting for the
  // closing total.
  ASSERT_TRUE(session.wait_for(
      [&](const auto& picture) { return reading.shown_in(picture, 1, 24); }, seconds(10)))
      << reading.matches(session.last_picture(), 1, 24).message();

  EXPECT_TRUE(ends_with_total(session, 7));
  EXPECT_TRUE(archives.carry(first, list_file_run_comment));
  EXPECT_TRUE(archives.carry(third, list_file_run_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(ListFileRun, ProgressPanelShowsEachArchiveWithItsCounts) {
  // The interpreter lingers after each archiver command, so each panel stays up a while.
  std::filesystem::create_directories(root / "bin");
  const std::string comspec =
      install_test_interpreter(root / "bin", ArchiverPlacement::beside_interpreter, 1500);
  const auto made = archives.make(root / "one", {"first.zip", "second.zip"});
  write_list({dos_path(root / "one")});

  TmuxSession session(
      quillmark_program(root.path(), {"jobs.lst"}, standard_environment_with(comspec)));

  // Gathered in the order shown and sorted before the comparison, so the test does not depend on
  // which archive comes first.
  std::vector<std::string> names_seen;
  for (int archive = 1; archive <= 2; ++archive) {
    // The count has to match as well as the heading, or the second pass could accept the first
    // archive's panel while it is still up. Reading one character is enough for counts below 10.
    const auto shown = session.wait_for(
        [&](const ScreenPicture& picture) {
          return picture.text(14, 30, 12) == "Processing: " &&
                 picture.text(16, 42, 1) == std::to_string(archive);
        },
        seconds(10));
    ASSERT_TRUE(shown) << session.last_picture().dump();
    // The name is read as 12 cells, the longest 8.3 name. "FIRST.ZIP" fills 9, and the 3 blanks
    // after it are cut off.
    std::string name = shown->text(14, 42, 12);
    name.erase(name.find_last_not_of(' ') + 1);
    names_seen.push_back(name);
    ExpectedScreen panel;
    expect_title_banner(panel);
    // The name comes from the screen itself, so this checks the layout around it; the sorted list
    // below checks the names. With one directory listed, both counts are the same number.
    expect_progress_panel(
        panel, {name, archive, archive, dos_path(root / "one") + "\\", comment_dir() + "\\"});
    // Compares the picture that met the wait, since a new capture might already show the next
    // panel.
    EXPECT_TRUE(panel.matches(*shown, 1, 24));
  }
  std::sort(names_seen.begin(), names_seen.end());
  EXPECT_EQ(names_seen, (std::vector<std::string>{"FIRST.ZIP", "SECOND.ZIP"}));

  EXPECT_TRUE(ends_with_total(session, 2));
  EXPECT_TRUE(archives.carry(made, list_file_run_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(ListFileRun, EleventhDirectoryIsNeverWorkedOn) {
  std::vector<std::string> directories;
  std::vector<std::filesystem::path> worked_on;
  for (int number = 1; number <= 11; ++number) {
    const std::string name = "d" + std::to_string(number);
    const auto made = archives.make(root / name, {"a.zip"});
    // Only d1 to d10 are expected to change; d11 is listed too but kept out of this set.
    if (number <= 10) worked_on.push_back(made.front());
    directories.push_back(dos_path(root / name));
  }
  write_list(directories);

  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));

  EXPECT_TRUE(ends_with_total(session, 10));
  EXPECT_TRUE(archives.carry(worked_on, list_file_run_comment));
  // A total of 10 alone would not show which directory was skipped; the old comment in d11 does.
  EXPECT_TRUE(archives.carry({root / "d11" / "a.zip"}, old_archive_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(ListFileRun, LowerCaseAndLongHostNamesAreUpdated) {
  // The directory is given in lower case; its archives have names that are not DOS names
  // as they stand: lower case, mixed case, and a long name with blanks that gets an alias.
  const auto made =
      archives.make(root / "names", {"lower.zip", "Mixed.Zip", "my long archive.zip"});
  std::string directory = dos_path(root / "names");
  for (char& character : directory) character = static_cast<char>(std::tolower(character));
  write_list({directory});

  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));

  EXPECT_TRUE(ends_with_total(session, 3));
  // Checked under the host names the archives were made with, so an update that reached only a
  // file named by an alias would fail here.
  EXPECT_TRUE(archives.carry(made, list_file_run_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(ListFileRun, MissingArchiverLeavesItsComplaintAndStillCounts) {
  std::filesystem::create_directories(root / "bin");
  const std::string comspec =
      install_test_interpreter(root / "bin", ArchiverPlacement::missing, 1500);
  const auto made = archives.make(root / "one", {"a.zip", "b.zip"});
  write_list({dos_path(root / "one")});

  TmuxSession session(
      quillmark_program(root.path(), {"jobs.lst"}, standard_environment_with(comspec)));

  // The complaint comes where the panel left the cursor, and stays while the next panel
  // is drawn over the rows above it.
  for (int archive = 1; archive <= 2; ++archive) {
    // The first complaint is still on row 23 during the second pass, so it is the count on row 16
    // that tells the two panels apart.
    const auto shown = session.wait_for(
        [&](const ScreenPicture& picture) {
          return picture.text(16, 42, 1) == std::to_string(archive) &&
                 picture.text(23, 1, 24) == "Bad command or file name";
        },
        seconds(10));
    ASSERT_TRUE(shown) << session.last_picture().dump();
    std::string name = shown->text(14, 42, 12);
    name.erase(name.find_last_not_of(' ') + 1);
    ExpectedScreen panel;
    expect_title_banner(panel);
    expect_progress_panel(
        panel, {name, archive, archive, dos_path(root / "one") + "\\", comment_dir() + "\\"});
    // Added to the expected panel because the comparison covers rows 1 to 24, including the row
    // the complaint is on.
    panel.text(23, 1, "Bad command or file name");
    EXPECT_TRUE(panel.matches(*shown, 1, 24));
  }

  // The archives were left unchanged: status 3.
  EXPECT_TRUE(ends_with_total(session, 2, 3));
  // The total of 2 counts archives gone through, not archives updated: both still carry their old
  // comment.
  EXPECT_TRUE(archives.carry(made, old_archive_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

}  // namespace
}  // namespace quillmark::testing
