// The text console's operations, the writing rule and redirected output.
#include "console/text_console.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "screen_grid.h"

namespace quillmark::console {
namespace {

using testing::row_is_blank;
using testing::row_text;

// Exactly one row wide, so printing it from column 1 fills the last cell and leaves the move to
// the next row pending.
const std::string blocks(80, '\xDB');

struct ConsoleFixture : ::testing::Test {
  // The display and the sink are declared before the console because members are built in this
  // order and the console is constructed from them.
  platform::Display display;
  platform::MemorySink output;
  TextConsole console{display, output, PrintRoute::screen};

  // Writes straight to the display, so the console's print position and colours stay as they were.
  void mark_row(int row, char character) {
    for (int column = 1; column <= 80; ++column) display.at(row, column).character = character;
  }
};

template <typename Operation>
void expect_illegal_function_call(Operation operation) {
  // The failure arrives as a thrown ProgramEnding. An operation that returns normally is reported
  // without ending the test, so the calls after it are still checked.
  try {
    operation();
    ADD_FAILURE() << "no failure";
  } catch (const ProgramEnding& ending) {
    EXPECT_EQ(ending.kind, ProgramEnding::Kind::failure);
    EXPECT_EQ(ending.failure, Failure::illegal_function_call);
  }
}

TEST_F(ConsoleFixture, FullRowLeavesMovePendingSoLineEndGoesDownOneRow) {
  console.set_viewport(1, 12);
  // After 80 characters the column stands at 81, still on row 1. The line end uses up that pending
  // move and goes to row 2; moving twice would leave an empty row between full ones.
  console.print_line(blocks);
  EXPECT_EQ(row_text(display, 1), blocks);
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 1);

  // The same rule one row above the bottom: the character fills column 80 of row 11, and the line
  // end reaches row 12 without scrolling.
  console.move_cursor(11, 80);
  console.print_line("\xDB");
  EXPECT_EQ(console.row(), 12);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(row_text(display, 1), blocks) << "nothing scrolled";
}

TEST_F(ConsoleFixture, LineEndOnBottomRowScrollsOnlyTheViewport) {
  for (int row = 9; row <= 12; ++row) mark_row(row, static_cast<char>('a' + row));
  console.set_colour(std::nullopt, 2);
  console.set_viewport(10, 12);
  console.move_cursor(12, 1);
  // The text overwrites row 12, then the line end moves rows 10-12 up by one: the old row 11 lands
  // on row 10, the text on row 11, and row 12 is blanked with background 2, giving 0x27. Row 9
  // lies above the viewport and stays.
  console.print_line(blocks);
  EXPECT_EQ(row_text(display, 9), std::string(80, 'a' + 9));
  EXPECT_EQ(row_text(display, 10), std::string(80, 'a' + 11));
  EXPECT_EQ(row_text(display, 11), blocks);
  EXPECT_TRUE(row_is_blank(display, 12, 0x27));
  EXPECT_EQ(console.row(), 12);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(ConsoleFixture, ClearBlanksViewportAndRow25WithDerivedAttribute) {
  for (int row = 1; row <= 25; ++row) mark_row(row, 'x');
  console.set_viewport(1, 12);
  // Only three bits of the background reach the attribute: 11 becomes 3, and with foreground 7
  // that gives 0x37.
  console.set_colour(std::nullopt, 11);
  console.clear_viewport();
  for (int row = 1; row <= 12; ++row) EXPECT_TRUE(row_is_blank(display, row, 0x37)) << row;
  // Row 25 is cleared too although the viewport ends at 12, while rows 13-24 keep their text.
  EXPECT_TRUE(row_is_blank(display, 25, 0x37));
  for (int row = 13; row <= 24; ++row) EXPECT_EQ(row_text(display, row), std::string(80, 'x'));
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(ConsoleFixture, DerivedAttributeKeepsStoredBackgroundNumber) {
  struct Case {
    std::optional<int> foreground, background;
    std::uint8_t attribute;
  } cases[] = {
      {std::nullopt, 11, 0x37}, {1, std::nullopt, 0x31}, {std::nullopt, 7, 0x71},
      {30, std::nullopt, 0xFE}, {0, 15, 0x70},
  };
  // The cases share one console and must stay in order, since a missing colour keeps the earlier
  // one: foreground 1 over the stored background 11 gives 0x31. Foreground 30 is 14 plus 16, and
  // the 16 sets the top bit, so over background 7 the result is 0xFE.
  for (const Case& c : cases) {
    console.set_colour(c.foreground, c.background);
    EXPECT_EQ(console.attribute(), c.attribute);
  }
  // The number is kept as given, not reduced to the 7 that the attribute shows.
  EXPECT_EQ(console.background(), 15);
}

TEST_F(ConsoleFixture, RejectedArgumentsFailAndChangeNothing) {
  console.set_viewport(12, 24);
  console.move_cursor(14, 5);
  expect_illegal_function_call([&] { console.move_cursor(11, 1); });
  expect_illegal_function_call([&] { console.move_cursor(12, 0); });
  expect_illegal_function_call([&] { console.move_cursor(12, 81); });
  expect_illegal_function_call([&] { console.set_viewport(0, 5); });
  expect_illegal_function_call([&] { console.set_viewport(6, 5); });
  expect_illegal_function_call([&] { console.set_viewport(1, 26); });
  expect_illegal_function_call([&] { console.set_colour(std::nullopt, std::nullopt); });
  expect_illegal_function_call([&] { console.set_colour(32, std::nullopt); });
  expect_illegal_function_call([&] { console.set_colour(std::nullopt, 16); });
  // The background 3 is valid by itself, so the unchanged 0x07 below shows that both numbers are
  // checked before either is stored.
  expect_illegal_function_call([&] { console.set_colour(-1, 3); });
  EXPECT_EQ(console.row(), 14);
  EXPECT_EQ(console.column(), 5);
  EXPECT_EQ(console.viewport_top(), 12);
  EXPECT_EQ(console.attribute(), 0x07);
  // Row 25 is allowed although the viewport ends at 24.
  console.move_cursor(25, 1);
  EXPECT_EQ(console.row(), 25);
}

TEST_F(ConsoleFixture, FitRuleMovesTextThatDoesNotFitToTheNextRow) {
  mark_row(1, '.');
  console.move_cursor(1, 75);
  // Six cells are left from column 75, too few for ten characters, so the whole text moves to row
  // 2 and row 1 is untouched.
  console.print_text("0123456789");
  EXPECT_EQ(row_text(display, 1), std::string(80, '.'));
  EXPECT_EQ(row_text(display, 2).substr(0, 10), "0123456789");

  console.move_cursor(3, 75);
  // Six characters fit exactly, up to column 80. Column 81 marks the pending move, which the next
  // character carries out.
  console.print_text("abcdef");
  EXPECT_EQ(console.column(), 81);
  console.print_text("g");
  EXPECT_EQ(console.row(), 4);
  EXPECT_EQ(display.at(4, 1).character, 'g');

  console.move_cursor(5, 81 - 1);
  console.print_text("");
  EXPECT_EQ(console.column(), 80) << "an empty text always fits";
}

TEST_F(ConsoleFixture, LongTextBreaksAfterEvery80Characters) {
  console.move_cursor(1, 1);
  // Already at column 1, the text is not moved down first; it breaks into 80 and 20 characters and
  // ends at column 21.
  console.print_text(std::string(100, 'z'));
  EXPECT_EQ(row_text(display, 1), std::string(80, 'z'));
  EXPECT_EQ(row_text(display, 2).substr(0, 21), std::string(20, 'z') + ' ');
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 21);
}

TEST_F(ConsoleFixture, EmptyPrintLineOnBottomRowScrollsOnce) {
  console.set_viewport(12, 24);
  mark_row(24, 'q');
  console.move_cursor(24, 1);
  console.print_line("");
  EXPECT_EQ(row_text(display, 23), std::string(80, 'q'));
  EXPECT_EQ(console.row(), 24);
}

TEST_F(ConsoleFixture, LineEndFromRow25ScrollsTheViewport) {
  console.set_viewport(12, 24);
  mark_row(24, 'q');
  console.move_cursor(25, 3);
  // Row 25 lies below the viewport, so its line end scrolls rows 12-24 and puts the position on
  // row 24, while the x stays where it was printed.
  console.print_line("x");
  EXPECT_EQ(display.at(25, 3).character, 'x');
  EXPECT_EQ(row_text(display, 23), std::string(80, 'q'));
  EXPECT_EQ(console.row(), 24);
}

TEST_F(ConsoleFixture, HardwareCursorFollowsThePrintPosition) {
  console.move_cursor(5, 78);
  // The text ends at column 80, so the print position is 81, but the hardware cursor is held at
  // column 80 until the line end moves both on.
  console.print_text("abc");
  EXPECT_EQ(display.cursor().row, 5);
  EXPECT_EQ(display.cursor().column, 80);
  console.print_line("");
  EXPECT_EQ(display.cursor().row, 6);
  EXPECT_EQ(display.cursor().column, 1);
}

TEST(RedirectedConsole, TextGoesToStandardOutputWithCrLfAndTheFitRule) {
  platform::Display display;
  platform::MemorySink output;
  TextConsole console(display, output, PrintRoute::standard_output);
  console.set_viewport(12, 24);
  EXPECT_EQ(console.viewport_top(), 1) << "set_viewport has no effect";
  // Leaves the column at 76 with five cells free, so the ten digits that follow are preceded by a
  // CR LF. The fit rule needs this column count even though nothing is drawn.
  console.print_text(std::string(75, 'a'));
  console.print_text("0123456789");  // does not fit after column 76
  console.print_line("!");
  console.print_line("");
  EXPECT_EQ(output.text(), std::string(75, 'a') + "\r\n0123456789!\r\n\r\n");
  EXPECT_EQ(row_text(display, 1), std::string(80, ' ')) << "nothing reaches the screen";
  console.move_cursor(24, 2);
  EXPECT_EQ(console.row(), 24);
}

}  // namespace
}  // namespace quillmark::console
