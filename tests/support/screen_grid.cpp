// Reading the Display back in tests.
#include "screen_grid.h"

#include <cstdio>

namespace quillmark::testing {

// Turns rows of a Display into plain strings or a yes or no for comparison in tests. Rows and
// columns count from 1, and nothing here changes the display.
std::string row_text(const platform::Display& display, int row) {
  std::string text;
  for (int column = 1; column <= platform::screen_columns; ++column)
    text += static_cast<char>(display.at(row, column).character);
  return text;
}

std::string row_attributes(const platform::Display& display, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    // Two digits and the terminating null; attribute 7 becomes "07", so each cell always takes two
    // characters.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", display.at(row, column).attribute);
    text += hex;
  }
  return text;
}

bool row_is_blank(const platform::Display& display, int row, std::uint8_t attribute) {
  for (int column = 1; column <= platform::screen_columns; ++column) {
    const platform::Cell& cell = display.at(row, column);
    if (cell.character != ' ' || cell.attribute != attribute) return false;
  }
  return true;
}

}  // namespace quillmark::testing
