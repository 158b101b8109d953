// The terminal renderer.
#include "terminal/terminal_renderer.h"

#include <algorithm>

#include "pc/cp437.h"

namespace quillmark::platform {
namespace {

std::string move_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string cursor_shape(CursorShape shape) {
  switch (shape) {
    case CursorShape::underline:
      return "\x1b[3 q";  // blinking underline
    case CursorShape::lower_half:
      return "\x1b[1 q";  // blinking block: the nearest a terminal has to half a cell
    case CursorShape::user:
      break;
  }
  return "\x1b[0 q";
}

// Shown again at the console's cursor with the user's own shape, attributes reset,
// autowrap back on: what the terminal must look like after any way out. Synchronized
// output is ended only when a frame may have been cut off inside it.
std::string closing_sequence(const Cursor& cursor, bool synchronized_frame_open) {
  std::string sequence = synchronized_frame_open ? "\x1b[?2026l\x1b[0m\x1b[?7h" : "\x1b[0m\x1b[?7h";
  sequence += move_to(cursor.row, cursor.column);
  sequence += "\x1b[0 q\x1b[?25h";
  return sequence;
}

// Before the first picture: the terminal's visible lines are scrolled up into its
// scrollback, so that nothing the user had is lost and the picture starts on a clean
// screen at the top-left. No alternate screen: the picture stays after the program.
std::string scroll_into_scrollback(TerminalSize size) {
  return "\x1b[0m" + move_to(size.rows, 1) + std::string(static_cast<std::size_t>(size.rows), '\n');
}

// On a terminal larger than the picture, what a full repaint does not cover: the rest of
// each row beside it and the rows below it, in the terminal's own colours.
std::string clear_beyond_picture(TerminalSize size) {
  std::string out;
  if (size.columns > screen_columns) {
    for (int row = 1; row <= std::min(size.rows, screen_rows); ++row)
      out += move_to(row, screen_columns + 1) + "\x1b[K";
  }
  if (size.rows > screen_rows) out += move_to(screen_rows + 1, 1) + "\x1b[J";
  if (!out.empty()) out.insert(0, "\x1b[0m");
  return out;
}

// A full block (code 219) is sent on a background of its own colour: in many fonts
// (DejaVu Sans Mono in xterm, st's, mlterm's) its glyph is shorter than the line, and the
// cell's background would show as a stripe under every row of a wall. On the PC a block
// covers its cell, so nothing of the picture is lost. A blinking block keeps its
// background, or it could not be seen to blink.
Fill fill_of(const Cell& cell) {
  constexpr std::uint8_t full_block = 0xDB;
  return cell.character == full_block && (cell.attribute & 0x80) == 0 ? Fill::solid : Fill::glyph;
}

}  // namespace

std::string FrameEncoder::encode(const Display& display, Bell bell) {
  const std::string_view begin = sync_ == FrameSync::synchronized ? "\x1b[?2026h" : "";
  std::string out;
  if (!known_) {
    out = std::string(begin) + "\x1b[?25l\x1b[?7l";
    if (first_frame_) out += scroll_into_scrollback(size_);
    out += clear_beyond_picture(size_);
    first_frame_ = false;
  }
  int at_row = 0;
  int at_column = 0;                   // where the terminal's cursor is; 0 when not known
  std::optional<std::uint16_t> drawn;  // the attribute and fill of the last SGR sent
  // Only what fits on the terminal is sent; a shrunk terminal shows the picture clipped.
  const int rows = std::min(screen_rows, size_.rows);
  const int columns = std::min(screen_columns, size_.columns);
  for (int row = 1; row <= rows; ++row) {
    // Most flushes change a row or two: an unchanged row is passed over whole.
    if (known_ && display.row(row) == shown_[row - 1]) continue;
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = display.at(row, column);
      Cell& shown = shown_[row - 1][column - 1];
      if (known_ && cell == shown) continue;
      if (out.empty()) out = std::string(begin) + "\x1b[?25l\x1b[?7l";
      if (at_row != row || at_column != column) out += move_to(row, column);
      const Fill fill = fill_of(cell);
      const auto form =
          static_cast<std::uint16_t>(cell.attribute | (fill == Fill::solid ? 0x100 : 0));
      if (drawn != form) {
        out += attribute_sgr(cell.attribute, colour_mode_, fill);
        drawn = form;
      }
      // Without colours a block's glyph cannot fill its cell: a blank in its video does.
      if (fill == Fill::solid && colour_mode_ == ColourMode::none) {
        out += ' ';
      } else {
        out += cp437_utf8(cell.character);
      }
      shown = cell;
      at_row = row;
      // With autowrap off the terminal's cursor stays on column 80 after it.
      at_column = column < screen_columns ? column + 1 : 0;
    }
  }
  const Cursor& cursor = display.cursor();
  const bool cursor_changed = !known_ || !shown_cursor_ || !(*shown_cursor_ == cursor);
  if (out.empty() && !cursor_changed && bell == Bell::silent) return out;
  if (out.empty()) out = std::string(begin) + "\x1b[?25l";
  out += "\x1b[?7h";
  if (bell == Bell::ring) out += "\a";
  // A cursor past the terminal's edges stays hidden.
  if (cursor.visible && cursor.row <= rows && cursor.column <= columns)
    out += move_to(cursor.row, cursor.column) + cursor_shape(cursor.shape) + "\x1b[?25h";
  if (sync_ == FrameSync::synchronized) out += "\x1b[?2026l";
  shown_cursor_ = cursor;
  known_ = true;
  return out;
}

TerminalRenderer::TerminalRenderer(Terminal& terminal) : terminal_(terminal) {
  if (const std::optional<TerminalSize> size = terminal_.size()) encoder_.set_terminal_size(*size);
}

void TerminalRenderer::flush(const Display& display) {
  if (restored_) return;
  // After a resize everything is sent again, clipped to the new size: a terminal that
  // grew gets the whole picture back.
  if (Terminal::take_resize()) {
    encoder_.forget();
    if (const std::optional<TerminalSize> size = terminal_.size())
      encoder_.set_terminal_size(*size);
  }
  const std::string frame = encoder_.encode(display, pending_bell_);
  pending_bell_ = Bell::silent;
  if (!frame.empty()) {
    // Ending the program while the frame is written must close what it opened.
    const bool synchronized = encoder_.frame_sync() == FrameSync::synchronized;
    terminal_.set_closing_sequence(Terminal::ClosingPart::screen,
                                   closing_sequence(display.cursor(), synchronized));
    // A frame that did not reach the terminal whole leaves it in a state the encoder
    // cannot know: the next flush repaints everything, and closes it.
    const bool cut_off = !terminal_.write(frame);
    if (cut_off) encoder_.forget();
    frame_open_ = cut_off && synchronized;
  }
  terminal_.set_closing_sequence(Terminal::ClosingPart::screen,
                                 closing_sequence(display.cursor(), frame_open_));
}

void TerminalRenderer::restore(const Display& display) {
  if (restored_) return;
  flush(display);
  restored_ = true;
  terminal_.restore();
}

}  // namespace quillmark::platform
