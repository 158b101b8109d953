// The title banner compared cell by cell with its expected picture.
#include "screens/title_banner.h"

#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "screen_grid.h"
#include "screens/settings.h"

namespace quillmark::screens {
namespace {

using testing::row_attributes;
using testing::row_is_blank;
using testing::row_text;

// Draws the banner through the fixture's screen, then reads the cells back from the display and
// the cursor, colours and viewport from the console. The picture takes rows 1 to 11; the output
// that follows belongs to the viewport of rows 12 to 24. Each test makes its own first drawing,
// because its checks depend on the state that drawing leaves.
constexpr char B = '\xDB';

// Resizing pads with blanks to 76, so two wall cells on each side fill the row: 2 + 76 + 2 = 80. A
// longer text would be cut, not widen the row.
std::string walled(std::string inside) {
  inside.resize(76, ' ');
  return std::string(2, B) + inside + std::string(2, B);
}

using BannerFixture = testing::ScreenFixture;

TEST_F(BannerFixture, DrawsTheFrameAndTextsAndLeavesTheWorkingArea) {
  // One mark in each row shows that old contents are overwritten or cleared: a mark left in column
  // 40 would fail the text or blank checks below.
  for (int row = 1; row <= 25; ++row) display.at(row, 40).character = '#';
  show_title_banner(screen);

  const std::string phone(maker_telephone);
  const std::string expected[11] = {
      std::string(80, B),
      walled(""),
      walled("     VELLORA SOFTWARE'S  * QUILLMARK * ZIP COMMENT CHANGE UTILITY 1.0"),
      walled(""),
      walled(""),
      walled(""),
      walled(std::string(26, ' ') + "ANOTHER PROGRAM FROM:"),
      walled(""),
      walled("         The VELLORA PROJECT...the Next GeneratioN " + phone),
      walled(""),
      std::string(80, B),
  };
  for (int row = 1; row <= 11; ++row) EXPECT_EQ(row_text(display, row), expected[row - 1]) << row;

  // Frame blue on cyan; texts in their colours on cyan.
  EXPECT_EQ(row_attributes(display, 1, 1, 1), "31");
  EXPECT_EQ(row_attributes(display, 10, 79, 80), "3131");
  EXPECT_EQ(row_attributes(display, 3, 8, 8), "3F");
  EXPECT_EQ(row_attributes(display, 3, 27, 27), "35");
  EXPECT_EQ(row_attributes(display, 3, 42, 42), "3F");
  EXPECT_EQ(row_attributes(display, 7, 29, 29), "34");
  EXPECT_EQ(row_attributes(display, 9, 12, 12), "31");
  // Two wall cells, nine blanks and 42 characters of text put the number at column 54; the blank
  // before it already has the number's colours.
  EXPECT_EQ(row_attributes(display, 9, 53, 54), "3E3E");

  // Row 12 is blanked by the scroll in the frame's colours, row 25 by the cyan clear.
  EXPECT_TRUE(row_is_blank(display, 12, 0x31));
  for (int row = 13; row <= 24; ++row) EXPECT_TRUE(row_is_blank(display, row, 0x07)) << row;
  EXPECT_TRUE(row_is_blank(display, 25, 0x37));

  EXPECT_EQ(console.viewport_top(), 12);
  EXPECT_EQ(console.viewport_bottom(), 24);
  EXPECT_EQ(console.foreground(), 0);
  EXPECT_EQ(console.background(), 7);
  EXPECT_EQ(console.row(), 12);
  EXPECT_EQ(console.column(), 1);
}

// What a cell looks like: its glyph and colours, but only the background of a blank.
std::string looks(const platform::Display& display, int row) {
  std::string picture;
  for (int column = 1; column <= 80; ++column) {
    const platform::Cell& cell = display.at(row, column);
    picture += static_cast<char>(cell.character);
    // Masking with 0x70 makes blanks of 0x31 and 0x37 both count as 0x30, since a foreground
    // cannot be seen on a blank.
    picture += static_cast<char>(cell.character == ' ' ? cell.attribute & 0x70 : cell.attribute);
  }
  return picture;
}

TEST_F(BannerFixture, SecondDrawingAtTheFinishLooksTheSameAndWhitensTheWorkingArea) {
  show_title_banner(screen);
  std::string first[11];
  for (int row = 1; row <= 11; ++row) first[row - 1] = looks(display, row);
  console.print_line("some output");
  show_title_banner(screen);
  for (int row = 1; row <= 11; ++row) EXPECT_EQ(looks(display, row), first[row - 1]) << row;
  // The first drawing left the console at colour 0 on 7, so these rows now come out as 0x70, not
  // 0x07.
  for (int row = 13; row <= 24; ++row) EXPECT_TRUE(row_is_blank(display, row, 0x70)) << row;
}

TEST_F(BannerFixture, PollsTheAbortKeyBetweenSteps) {
  show_title_banner(screen);
  EXPECT_GT(abort_poll.polls, 40);
}

TEST_F(BannerFixture, LaterOutputNeverReachesTheBanner) {
  show_title_banner(screen);
  const std::string top = row_text(display, 11);
  // Thirty lines overflow the 13 viewport rows and force scrolling; row 11, just above, would be
  // the first to suffer from a scroll that reached too high.
  for (int line = 0; line < 30; ++line) console.print_line("line");
  EXPECT_EQ(row_text(display, 11), top);
}

}  // namespace
}  // namespace quillmark::screens
