// An expected picture of the PC text screen, built from pieces of text placed at a row and
// column with their attribute, and compared cell by cell with what a tmux pane shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tmux_screen.h"

namespace quillmark::testing {

class ExpectedScreen {
 public:
  /// Places CP437 text (`#` in `text` is the full block) at row, column. With an attribute
  /// every cell of it must have exactly that attribute; a full block that does not blink,
  /// its foreground, with the background drawn in the same colour.
  ExpectedScreen& text(int row, int column, std::string_view text,
                       std::optional<std::uint8_t> attribute = std::nullopt);
  /// Every cell of rows first..last must have this background (blanks included), but for
  /// the full blocks placed with an attribute.
  ExpectedScreen& background(int first_row, int last_row, int background);

  /// Compares rows first..last: every character (blanks where nothing was placed), the
  /// attributes of placed text and the backgrounds given.
  ::testing::AssertionResult matches(const ScreenPicture& picture, int first_row,
                                     int last_row) const;
  /// Whether the rows match, without a message: for waiting on a screen.
  bool shown_in(const ScreenPicture& picture, int first_row, int last_row) const;

 private:
  struct Expected {
    std::uint8_t character = ' ';
    std::optional<std::uint8_t> attribute;
  };
  Expected& cell(int row, int column);
  Expected cell_or_blank(int row, int column) const;

  std::map<std::pair<int, int>, Expected> cells_;
  std::map<int, int> row_backgrounds_;
};

/// The column at which the program centres a text of `length` characters: 40 - length/2,
/// a half going to the even neighbour.
int centred_column(int length);

}  // namespace quillmark::testing
