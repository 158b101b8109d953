// The text screen's operations and the writing rule.
#include "console/text_console.h"

#include "core/failure.h"

namespace quillmark::console {

// Keeps a print position, colours and a viewport over the display's cells, and sends printed text
// either to those cells or to redirected standard output. On the screen, print_text passes
// characters to put_character, which wraps through screen_line_end, and that scrolls only the
// viewport. Changes of position are copied to the hardware cursor. The redirected route counts its
// own output column and leaves the print position alone.
std::uint8_t derived_attribute(int foreground, int background) {
  const int blink = foreground >= 16 ? 0x80 : 0;
  // Background numbers 8 to 15 fold onto 0 to 7, keeping the blink bit for the foreground:
  // foreground 20 on background 1 gives 0x80, 0x10 and 4, together 0x94.
  return static_cast<std::uint8_t>(blink | ((background % 8) << 4) | (foreground % 16));
}

TextConsole::TextConsole(platform::Display& display, platform::ByteSink& standard_output,
                         PrintRoute route)
    : display_(display), standard_output_(standard_output), route_(route) {}

void TextConsole::sync_hardware_cursor() {
  // The hardware cursor follows the print position, so that text written through DOS
  // (a failure report, a child program) begins where the program's output stopped. A
  // pending move to the next row keeps it on column 80.
  platform::Cursor& cursor = display_.cursor();
  cursor.row = row_;
  cursor.column = column_ > platform::screen_columns ? platform::screen_columns : column_;
}

void TextConsole::clear_viewport() {
  display_.blank_rows(top_, bottom_, attribute_);
  // Row 25 is blanked separately because the viewport may end above it.
  display_.blank_rows(platform::screen_rows, platform::screen_rows, attribute_);
  row_ = top_;
  column_ = 1;
  sync_hardware_cursor();
}

void TextConsole::set_viewport(int top, int bottom, std::source_location site) {
  if (top < 1 || top > bottom || bottom > platform::screen_rows) {
    fatal_error(Failure::illegal_function_call, site);
  }
  // Comes after the range check, so bad arguments end the program on either route.
  if (route_ == PrintRoute::standard_output) return;
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  column_ = 1;
  sync_hardware_cursor();
}

void TextConsole::move_cursor(int row, int column, std::source_location site) {
  const bool row_allowed = (row >= top_ && row <= bottom_) || row == platform::screen_rows;
  if (!row_allowed || column < 1 || column > platform::screen_columns) {
    fatal_error(Failure::illegal_function_call, site);
  }
  row_ = row;
  column_ = column;
  sync_hardware_cursor();
}

void TextConsole::set_colour(std::optional<int> foreground, std::optional<int> background,
                             std::source_location site) {
  const bool neither = !foreground && !background;
  const bool bad_foreground = foreground && (*foreground < 0 || *foreground > 31);
  const bool bad_background = background && (*background < 0 || *background > 15);
  // Everything is checked before the first assignment, so a rejected call changes neither colour.
  if (neither || bad_foreground || bad_background) {
    fatal_error(Failure::illegal_function_call, site);
  }
  // A colour that is not given keeps its former number, and the attribute is built from both.
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  attribute_ = derived_attribute(foreground_, background_);
}

void TextConsole::screen_line_end() {
  column_ = 1;
  // A line end on row 25 continues at the viewport's bottom row, which then scrolls; with the
  // viewport at 1 to 24, row 25 itself stays put.
  if (row_ == platform::screen_rows) row_ = bottom_;
  if (row_ == bottom_) {
    display_.scroll_up(top_, bottom_, attribute_);
  } else {
    ++row_;
  }
  sync_hardware_cursor();
}

void TextConsole::line_end() {
  if (route_ == PrintRoute::standard_output) {
    standard_output_.write("\r\n");
    output_column_ = 1;
    return;
  }
  screen_line_end();
}

void TextConsole::put_character(std::uint8_t character) {
  if (route_ == PrintRoute::standard_output) {
    standard_output_.write(std::string_view(reinterpret_cast<const char*>(&character), 1));
    ++output_column_;
    return;
  }
  // The wrap waits for the next character, so text that ends exactly in column 80 does not scroll
  // the viewport yet.
  if (column_ > platform::screen_columns) screen_line_end();
  platform::Cell& cell = display_.at(row_, column_);
  cell.character = character;
  cell.attribute = attribute_;
  ++column_;
  sync_hardware_cursor();
}

void TextConsole::print_text(std::string_view text) {
  const int column = route_ == PrintRoute::standard_output ? output_column_ : column_;
  const auto cells_left = static_cast<std::size_t>(platform::screen_columns + 1 - column);
  // Text that does not fit moves to a fresh row as a whole: at column 71 there are 10 cells, so 11
  // characters start on the next row. At column 1 a line end would gain no room.
  if (text.size() > cells_left && column != 1) line_end();
  if (route_ == PrintRoute::standard_output) {
    // Redirected output is not wrapped: only the fit rule breaks lines.
    standard_output_.write(text);
    output_column_ += static_cast<int>(text.size());
    return;
  }
  for (const char character : text) put_character(static_cast<std::uint8_t>(character));
}

void TextConsole::print_line(std::string_view text) {
  print_text(text);
  line_end();
}

void TextConsole::place_cursor(int row, int column) {
  row_ = row;
  column_ = column;
  sync_hardware_cursor();
}

void TextConsole::take_cursor_from_display() {
  const platform::Cursor& cursor = display_.cursor();
  row_ = cursor.row;
  column_ = cursor.column;
  // With the viewport at 1 to 24, a cursor left on row 25 scrolls the viewport once and goes to
  // row 24, column 1.
  if (row_ > bottom_) screen_line_end();
}

}  // namespace quillmark::console
