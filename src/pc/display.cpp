// The video memory of the text screen.
#include "pc/display.h"

#include <algorithm>

namespace quillmark::platform {
namespace {

int clamp_row(int row) {
  return std::clamp(row, 1, screen_rows);
}
int clamp_column(int column) {
  return std::clamp(column, 1, screen_columns);
}

}  // namespace

Display::Display() = default;

Cell& Display::at(int row, int column) {
  return cells_[clamp_row(row) - 1][clamp_column(column) - 1];
}

const Cell& Display::at(int row, int column) const {
  return cells_[clamp_row(row) - 1][clamp_column(column) - 1];
}

const std::array<Cell, screen_columns>& Display::row(int row) const {
  return cells_[clamp_row(row) - 1];
}

void Display::scroll_up(int top, int bottom, std::uint8_t attribute) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  // Counting upwards copies each row before it is overwritten. The index `row` is the row below,
  // since the array counts from 0; stopping before bottom keeps it within the grid.
  for (int row = top; row < bottom; ++row) cells_[row - 1] = cells_[row];
  blank_rows(bottom, bottom, attribute);
}

void Display::blank_rows(int top, int bottom, std::uint8_t attribute) {
  // Both ends are clamped, so 0 to 30 blanks the whole screen, while a range wholly below it still
  // blanks row 25.
  for (int row = clamp_row(top); row <= clamp_row(bottom); ++row)
    cells_[row - 1].fill(Cell{' ', attribute});
}

}  // namespace quillmark::platform
