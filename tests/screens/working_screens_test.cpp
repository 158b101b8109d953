// The reading banner, the progress panel and the totals line, cell by cell.
#include "screens/working_screens.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "screen_fixture.h"
#include "screen_grid.h"

namespace quillmark::screens {
namespace {

using testing::row_attributes;
using testing::row_text;

// Each test starts from an empty working area, rows 12 to 24 in colour 0 on 7, calls one of the
// drawing functions and compares the cells it wrote. The expected columns follow from text
// lengths: some lines are centred, while the panel lines up its values in one column. Text is read
// back with 1-based rows and columns, as the console counts them.
struct WorkingFixture : testing::ScreenFixture {
  void SetUp() override {
    console.set_viewport(12, 24);
    console.set_colour(0, 7);
    // Clearing comes last so that the blanks take the viewport and colours set just above.
    console.clear_viewport();
  }
  std::string at(int row, int column, std::size_t length) {
    return row_text(display, row).substr(column - 1, length);
  }
};

TEST(CentredColumn, HalvesGoToTheEvenNeighbour) {
  struct Case {
    int length, column;
  } cases[] = {{30, 25}, {31, 24}, {18, 31}, {19, 30}, {78, 1}, {79, 0}, {0, 40}, {1, 40}};
  for (const Case& c : cases) EXPECT_EQ(centred_column(c.length), c.column) << c.length;
}

TEST_F(WorkingFixture, ReadingBannerIsCentredWithTheSlotInUpperCase) {
  const std::string slot = "c:\\zips\\";  // banner text of 27 characters: column 26.5 -> 26
  show_reading_banner(screen, "READING DIRECTORY: " + slot, slot);
  EXPECT_EQ(at(16, 26, 27), "READING DIRECTORY: C:\\ZIPS\\");
  EXPECT_EQ(row_attributes(display, 16, 26, 26), "71");
  EXPECT_EQ(row_attributes(display, 16, 45, 45), "70");
  EXPECT_EQ(console.row(), 17);
}

TEST_F(WorkingFixture, ReadingBannerForAVeryLongSlotFails) {
  // The label has 19 characters, so 60 more make 79 and the centred column becomes 0, which ends
  // the program. With 59 the text has 78 characters and starts in column 1, the longest that still
  // fits.
  const std::string slot(60, 'A');
  try {
    show_reading_banner(screen, "READING DIRECTORY: " + slot, slot);
    ADD_FAILURE() << "no failure";
  } catch (const ProgramEnding& ending) {
    EXPECT_EQ(ending.failure, Failure::illegal_function_call);
  }
  const std::string fits(59, 'A');
  show_reading_banner(screen, "READING DIRECTORY: " + fits, fits);
  EXPECT_EQ(at(16, 1, 19), "READING DIRECTORY: ");
}

TEST_F(WorkingFixture, ProgressPanelPutsEveryValueInColumn42) {
  show_progress_archive(screen, "long.zip");
  show_progress_archive(screen, "a.zip");
  show_progress_counts(screen, {"1", "12", "c:\\zips\\", "c:\\cmt\\"});
  EXPECT_EQ(at(14, 30, 25), "Processing: A.ZIP        ") << "the blanks wipe a longer name";
  // Each label starts where its length requires: 16 characters from column 26, or 17 from column
  // 25, both put the value in column 42.
  EXPECT_EQ(at(16, 26, 17), "Files This Dir: 1");
  EXPECT_EQ(at(18, 25, 19), "Total Processed: 12");
  EXPECT_EQ(at(20, 25, 25), "    Current Dir: C:\\ZIPS\\");
  EXPECT_EQ(at(22, 25, 36), "   Comment File: C:\\CMT\\QUILLMRK.CMT");
  EXPECT_EQ(row_attributes(display, 14, 30, 30) + row_attributes(display, 14, 42, 42), "7871");
  EXPECT_EQ(row_attributes(display, 16, 42, 42), "70");
  EXPECT_EQ(row_attributes(display, 20, 42, 42), "75");
}

TEST_F(WorkingFixture, LongPathsMeetTheFitRulePieceByPiece) {
  const std::string long_slot(40, 'S');
  const std::string medium_dir = "C:\\" + std::string(27, 'D');  // 30 characters
  // Columns 42 to 80 hold 39 characters, so the slot of 40 moves to the start of the next row. The
  // directory of 30 fits but leaves 9 cells, too few for the 12 of the file name, which moves down
  // alone.
  show_progress_counts(screen, {"1", "1", long_slot, medium_dir});
  EXPECT_EQ(at(20, 25, 17), "    Current Dir: ");
  EXPECT_EQ(at(21, 1, 40), long_slot);
  EXPECT_EQ(at(22, 42, 30), medium_dir) << "28 to 39 characters stay on row 22";
  EXPECT_EQ(at(23, 1, 12), "QUILLMRK.CMT");
}

TEST_F(WorkingFixture, TotalsLineIsCentredOnItsMeasuringText) {
  show_totals_line(screen, "7");
  EXPECT_EQ(at(20, 31, 18), "Total Processed: 7");
  EXPECT_EQ(row_attributes(display, 20, 31, 31) + row_attributes(display, 20, 48, 48), "7874");
  console.clear_viewport();
  // One more digit makes 19 characters, so the start moves from column 31 to 30.
  show_totals_line(screen, "12");
  EXPECT_EQ(at(20, 30, 19), "Total Processed: 12");
}

}  // namespace
}  // namespace quillmark::screens
