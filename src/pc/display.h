// The video memory of the text screen: 25 rows of 80 cells, each a code page 437 byte
// and an attribute byte, plus the hardware cursor. Everything that reaches the screen
// writes here; renderers only show it.
#pragma once

#include <array>
#include <cstdint>

namespace quillmark::platform {

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;

/// One character cell: the code page 437 character and the PC text attribute
/// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// How the hardware cursor is drawn while it is shown.
enum class CursorShape : std::uint8_t {
  underline,   // a line at the bottom of the cell: line input in overwrite mode
  lower_half,  // the lower half of the cell: line input in insert mode
  user,        // the shape the terminal had before the program started
};

struct Cursor {
  int row = 1;     // 1 to 25
  int column = 1;  // 1 to 80
  bool visible = false;
  CursorShape shape = CursorShape::underline;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

/// The screen memory. Rows and columns count from 1. Positions outside the grid are
/// a programming error and are clamped rather than written out of bounds.
class Display {
 public:
  Display();

  Cell& at(int row, int column);
  const Cell& at(int row, int column) const;
  /// A whole row, 1 to 25 (clamped), for comparing it at once.
  const std::array<Cell, screen_columns>& row(int row) const;

  /// Moves rows top+1..bottom up one row and blanks the bottom row with `attribute`.
  void scroll_up(int top, int bottom, std::uint8_t attribute);
  /// Fills every cell of the rows with a space in `attribute`.
  void blank_rows(int top, int bottom, std::uint8_t attribute);

  Cursor& cursor() { return cursor_; }
  const Cursor& cursor() const { return cursor_; }

 private:
  std::array<std::array<Cell, screen_columns>, screen_rows> cells_{};
  Cursor cursor_{};
};

}  // namespace quillmark::platform
