// Comparing a pane with an expected picture.
#include "tmux_expected_screen.h"

#include <cmath>
#include <cstdio>

namespace quillmark::testing {
namespace {

// Builds a sparse picture of the screen and checks a captured pane against it. Placed text goes
// into a map keyed by row and column, and required backgrounds into a second map keyed by row. The
// comparison walks each cell of the rows asked for, takes a blank without an attribute where
// nothing was placed, and gathers the differences into one test failure.
std::string hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string shown_attribute(const ScreenCell& cell) {
  if (auto attribute = cell.attribute()) return hex(*attribute);
  return "fg " + std::to_string(cell.foreground) + "/bg " + std::to_string(cell.background);
}

// A full block is drawn solid, on a background of its own colour, which a PC attribute
// cannot hold (nor does the PC show a block's background); a blinking one as it is.
bool is_solid_block(std::uint8_t character, std::uint8_t attribute) {
  // 0xDB with attribute 0x31 counts as solid; with 0xB1 it does not, because bit 7 is set.
  return character == 0xDB && (attribute & 0x80) == 0;
}

bool shows_attribute(const ScreenCell& shown, std::uint8_t character, std::uint8_t attribute) {
  // An optional without a value never equals `attribute`, so a cell whose colours fit no PC
  // attribute fails here.
  if (!is_solid_block(character, attribute)) return shown.attribute() == attribute;
  // For a solid block with 0x31 both colours must be 1; the 3 in the attribute's background is not
  // looked at.
  return shown.foreground == (attribute & 0x0F) && shown.background == shown.foreground &&
         !shown.blink;
}

}  // namespace

ExpectedScreen::Expected& ExpectedScreen::cell(int row, int column) {
  return cells_[{row, column}];
}

ExpectedScreen::Expected ExpectedScreen::cell_or_blank(int row, int column) const {
  // Looks up with find because operator[] would insert a cell, which a const method cannot do.
  const auto found = cells_.find({row, column});
  return found == cells_.end() ? Expected{} : found->second;
}

ExpectedScreen& ExpectedScreen::text(int row, int column, std::string_view text,
                                     std::optional<std::uint8_t> attribute) {
  for (const char character : text) {
    // Text that runs past the right edge is cut off, not wrapped to the next row.
    if (column > ScreenPicture::columns) break;
    Expected& expected = cell(row, column++);
    expected.character = character == '#' ? 0xDB : static_cast<std::uint8_t>(character);
    // A later text over the same cell replaces both values, so placing it without an attribute
    // drops an earlier attribute check.
    expected.attribute = attribute;
  }
  return *this;
}

ExpectedScreen& ExpectedScreen::background(int first_row, int last_row, int background) {
  for (int row = first_row; row <= last_row; ++row) row_backgrounds_[row] = background;
  return *this;
}

::testing::AssertionResult ExpectedScreen::matches(const ScreenPicture& picture, int first_row,
                                                   int last_row) const {
  std::string problems;
  int problem_count = 0;
  const auto report = [&](int row, int column, const std::string& what) {
    // Only the first 12 differences are spelled out, but the count goes on, so the summary gives
    // the full number.
    if (++problem_count <= 12)
      problems += "  row " + std::to_string(row) + ", column " + std::to_string(column) + ": " +
                  what + "\n";
  };
  for (int row = first_row; row <= last_row; ++row) {
    const auto background = row_backgrounds_.find(row);
    for (int column = 1; column <= ScreenPicture::columns; ++column) {
      const Expected expected = cell_or_blank(row, column);
      const ScreenCell& shown = picture.at(row, column);
      if (shown.character != expected.character)
        report(row, column,
               "character " + hex(shown.character) + " instead of " + hex(expected.character));
      if (expected.attribute && !shows_attribute(shown, expected.character, *expected.attribute))
        report(row, column,
               "attribute " + shown_attribute(shown) + " instead of " + hex(*expected.attribute) +
                   (is_solid_block(expected.character, *expected.attribute) ? " drawn solid" : ""));
      const bool solid =
          expected.attribute && is_solid_block(expected.character, *expected.attribute);
      // The exemption needs an attribute: a full block placed without one is still held to the
      // row's background.
      if (background != row_backgrounds_.end() && !solid && shown.background != background->second)
        report(row, column,
               "background " + std::to_string(shown.background) + " instead of " +
                   std::to_string(background->second));
    }
  }
  if (problem_count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << problem_count << " cells differ in rows " << first_row << " to " << last_row << ":\n"
         << problems << "The screen:\n"
         << picture.dump();
}

bool ExpectedScreen::shown_in(const ScreenPicture& picture, int first_row, int last_row) const {
  return static_cast<bool>(matches(picture, first_row, last_row));
}

int centred_column(int length) {
  // In the default rounding mode halves go to the even number: length 27 gives 26.5 and column 26,
  // length 25 gives 27.5 and column 28.
  return static_cast<int>(std::nearbyint(40.0 - length / 2.0));
}

}  // namespace quillmark::testing
