// DOS standard output written at the hardware cursor.
#include "pc/console_device.h"

#include <gtest/gtest.h>

#include "screen_grid.h"

namespace quillmark::platform {
namespace {

using testing::row_text;

struct ConsoleDeviceFixture : ::testing::Test {
  Display display;
  NullRenderer renderer;
  ConsoleDevice device{display, renderer};
};

TEST_F(ConsoleDeviceFixture, ControlCharactersMoveTheCursorAsTheTeletypeDoes) {
  display.cursor() = {3, 5};
  device.write("ab\rX\tY\bZ\a");
  // CR back to column 1, TAB blanks up to column 9, BS steps back over the Y.
  EXPECT_EQ(row_text(display, 3).substr(0, 10), "X       Z ");
  EXPECT_EQ(renderer.bells(), 1);
  EXPECT_EQ(display.cursor().row, 3);
  EXPECT_EQ(display.cursor().column, 10);
}

TEST_F(ConsoleDeviceFixture, LineFeedOnRow25ScrollsTheWholeScreen) {
  display.at(1, 1).character = 'T';
  display.at(2, 1).character = 'U';
  display.cursor() = {25, 1};
  device.write("last\r\n");
  EXPECT_EQ(display.at(1, 1).character, 'U');
  EXPECT_EQ(row_text(display, 24).substr(0, 4), "last");
  EXPECT_EQ(display.cursor().row, 25);
}

TEST_F(ConsoleDeviceFixture, WritingPastColumn80Wraps) {
  display.cursor() = {1, 79};
  device.write("abc");
  EXPECT_EQ(display.at(1, 80).character, 'b');
  EXPECT_EQ(display.at(2, 1).character, 'c');
}

}  // namespace
}  // namespace quillmark::platform
