// The text screen as the program draws on it: the 25x80 grid, the current colours, the
// viewport that confines clearing and scrolling, and the cursor. Every screen writes
// through its six operations.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "host/byte_stream.h"
#include "pc/display.h"

namespace quillmark::console {

/// Where the text of print_text and print_line goes, decided once at start.
enum class PrintRoute : std::uint8_t {
  screen,           // standard output is the console
  standard_output,  // standard output is redirected: text goes there as bytes
};

/// The console state over the Display. Rejected arguments end the program with
/// "Illegal function call" and leave the state unchanged.
class TextConsole {
 public:
  TextConsole(platform::Display& display, platform::ByteSink& standard_output, PrintRoute route);

  /// Blanks the viewport's rows and row 25 in the current attribute; cursor to the top row.
  void clear_viewport();
  /// Requires 1 <= top <= bottom <= 25; cursor to row top, column 1. Without effect when
  /// standard output is redirected.
  void set_viewport(int top, int bottom,
                    std::source_location site = std::source_location::current());
  /// Requires a row inside the viewport or row 25, and a column from 1 to 80.
  void move_cursor(int row, int column,
                   std::source_location site = std::source_location::current());
  /// Foreground 0 to 31 and background 0 to 15; at least one of them given.
  void set_colour(std::optional<int> foreground, std::optional<int> background,
                  std::source_location site = std::source_location::current());
  /// Writes by the writing rule: the fit rule, then each byte with the per-character wrap.
  void print_text(std::string_view text);
  /// print_text, then one line end.
  void print_line(std::string_view text);

  /// One line end: column 1, and down a row or a scroll of the viewport on its bottom row.
  void line_end();
  /// Stores one character at the cursor by the second half of the writing rule (no fit
  /// check), as line input echoes typed characters.
  void put_character(std::uint8_t character);

  int row() const { return row_; }
  /// 1 to 81; 81 means the row is full and the move to the next row is pending.
  int column() const { return column_; }
  int viewport_top() const { return top_; }
  int viewport_bottom() const { return bottom_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t attribute() const { return attribute_; }
  PrintRoute route() const { return route_; }

  /// Puts the cursor where line input wants it (row inside the viewport or 25, column 1 to
  /// 81), without checks; used to go back to the edit position.
  void place_cursor(int row, int column);
  /// Takes the position an outside program left the hardware cursor at; one line end when
  /// that is below the viewport.
  void take_cursor_from_display();

  platform::Display& display() { return display_; }

 private:
  void screen_line_end();
  void sync_hardware_cursor();

  platform::Display& display_;
  platform::ByteSink& standard_output_;
  PrintRoute route_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 0x07;
  int top_ = 1;
  int bottom_ = 24;
  int row_ = 1;
  int column_ = 1;
  int output_column_ = 1;  // column counted from the last line end written to standard output
};

/// The PC attribute for a foreground number (0-31) and background number (0-15).
std::uint8_t derived_attribute(int foreground, int background);

}  // namespace quillmark::console
