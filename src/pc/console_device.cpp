// The DOS console device.
#include "pc/console_device.h"

namespace quillmark::platform {

void ConsoleDevice::write(std::string_view bytes) {
  for (const char byte : bytes) put(static_cast<std::uint8_t>(byte));
}

void ConsoleDevice::line_feed() {
  Cursor& cursor = display_.cursor();
  if (cursor.row >= screen_rows) {
    // The scrolled-in row takes the attribute of the cell the cursor stands on, as the
    // PC's teletype output does.
    display_.scroll_up(1, screen_rows, display_.at(screen_rows, cursor.column).attribute);
  } else {
    ++cursor.row;
  }
}

void ConsoleDevice::put(std::uint8_t byte) {
  Cursor& cursor = display_.cursor();
  switch (byte) {
    case '\r':
      cursor.column = 1;
      return;
    case '\n':
      line_feed();
      return;
    case '\b':
      if (cursor.column > 1) --cursor.column;
      return;
    case 0x07:
      renderer_.bell();
      return;
    case '\t':
      do {
        put(' ');
      } while ((cursor.column - 1) % 8 != 0);
      return;
    default:
      break;
  }
  display_.at(cursor.row, cursor.column).character = byte;
  if (cursor.column < screen_columns) {
    ++cursor.column;
  } else {
    cursor.column = 1;
    line_feed();
  }
}

}  // namespace quillmark::platform
