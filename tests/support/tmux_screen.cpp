// Decoding a tmux capture into a PC text screen.
#include "tmux_screen.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "host/utf8.h"
#include "pc/cp437.h"

namespace quillmark::testing {
namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) to the PC's.
constexpr std::array<int, 8> ansi_to_pc = {0, 4, 2, 6, 1, 5, 3, 7};

// The inverse of platform::cp437_glyph, built on the first call and shared by later ones.
// parse_tmux_capture looks up each decoded glyph here.
const std::unordered_map<char32_t, std::uint8_t>& glyph_to_cp437() {
  static const auto table = [] {
    std::unordered_map<char32_t, std::uint8_t> map;
    // 0x20 first, so that a blank reads back as a blank rather than as NUL.
    for (int byte = 0x20; byte < 0x120; ++byte) {
      // The mask wraps 0x100 to 0x11F round to 0x00 to 0x1F, so the low codes are entered last.
      const auto code = static_cast<std::uint8_t>(byte & 0xFF);
      // emplace leaves an existing key alone, so where two codes share a glyph the one visited
      // first wins.
      map.emplace(platform::cp437_glyph(code), code);
    }
    return map;
  }();
  return table;
}

/// Decodes one UTF-8 sequence at `position`, moving past it; a broken byte reads as
/// U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& position) {
  // The lead byte is consumed before anything is checked, so each call moves on by at least one
  // byte and the caller's loop cannot stall.
  const auto lead = static_cast<unsigned char>(text[position++]);
  int extra = 0;
  char32_t code = lead;
  if (lead >= 0xF0) {
    extra = 3;
    code = lead & 0x07;
  } else if (lead >= 0xE0) {
    extra = 2;
    code = lead & 0x0F;
  } else if (lead >= 0xC0) {
    extra = 1;
    code = lead & 0x1F;
  } else if (lead >= 0x80) {
    return U'\uFFFD';
  }
  for (int index = 0; index < extra; ++index) {
    if (position >= text.size()) return U'\uFFFD';
    const auto byte = static_cast<unsigned char>(text[position]);
    // The offending byte is not consumed: it starts the next sequence, so a line feed after a
    // cut-off glyph still ends its row.
    if ((byte & 0xC0) != 0x80) return U'\uFFFD';
    // Each continuation byte adds six bits: E2 96 88 gives 0x2, then 0x96, then 0x2588, the full
    // block.
    code = (code << 6) | (byte & 0x3F);
    ++position;
  }
  return code;
}

/// The colours and blink flag that an SGR sequence leaves in force.
struct Pen {
  // -1 is the terminal's default and -2 a colour outside the sixteen; attribute() refuses both.
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

// Indexes 0 to 15 follow the ANSI order, the upper eight being the bright ones: 9 (bright red)
// becomes 8 + 4 = 12.
int colour_from_256(int index) {
  if (index < 8) return ansi_to_pc[static_cast<std::size_t>(index)];
  if (index < 16) return 8 + ansi_to_pc[static_cast<std::size_t>(index - 8)];
  return -2;  // not one of the sixteen: never equal to a PC colour
}

// Splits the parameters into numbers, then applies them from left to right to the pen as it
// stands, so codes not mentioned keep their earlier effect.
void apply_sgr(std::string_view parameters, Pen& pen) {
  std::vector<int> values;
  int value = 0;
  for (const char character : parameters) {
    // Colons separate like semicolons, so 38:5:9 and 38;5;9 give the same colour.
    if (character == ';' || character == ':') {
      values.push_back(value);
      value = 0;
    } else if (character >= '0' && character <= '9') {
      value = value * 10 + (character - '0');
    }
  }
  // The last number has no separator after it. An empty parameter string also ends up here as a
  // single 0, which makes a bare ESC [ m a reset.
  values.push_back(value);
  for (std::size_t index = 0; index < values.size(); ++index) {
    const int code = values[index];
    if (code == 0) {
      pen = Pen{};
    } else if (code == 5 || code == 6) {
      pen.blink = true;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = ansi_to_pc[static_cast<std::size_t>(code - 30)];
    } else if (code >= 90 && code <= 97) {
      pen.foreground = 8 + ansi_to_pc[static_cast<std::size_t>(code - 90)];
    } else if (code == 39) {
      pen.foreground = -1;
    } else if (code >= 40 && code <= 47) {
      pen.background = ansi_to_pc[static_cast<std::size_t>(code - 40)];
    } else if (code >= 100 && code <= 107) {
      pen.background = 8 + ansi_to_pc[static_cast<std::size_t>(code - 100)];
    } else if (code == 49) {
      pen.background = -1;
    } else if ((code == 38 || code == 48) && index + 1 < values.size()) {
      // Stays -2 unless a palette index follows, so an extended colour outside the sixteen never
      // passes for a PC colour.
      int colour = -2;
      if (values[index + 1] == 5 && index + 2 < values.size()) {
        colour = colour_from_256(values[index + 2]);
        index += 2;
      } else if (values[index + 1] == 2) {
        // Steps over the mode and the three components. Otherwise they would be read as codes of
        // their own, and a component of 5 would switch blink on.
        index += 4;  // direct colour: no PC colour
      }
      (code == 38 ? pen.foreground : pen.background) = colour;
    }
  }
}

}  // namespace

// Packs foreground into bits 0 to 3, background into 4 to 6 and blink into 7: 15 on 3 gives 0x3F,
// or 0xBF when blinking. A bright background has no room beside the blink bit, so it yields
// nothing.
std::optional<std::uint8_t> ScreenCell::attribute() const {
  if (foreground < 0 || foreground > 15 || background < 0 || background > 7) return std::nullopt;
  return static_cast<std::uint8_t>(foreground | (background << 4) | (blink ? 0x80 : 0));
}

// Neither overload checks its arguments: row must be 1 to 25 and column 1 to 80.
const ScreenCell& ScreenPicture::at(int row, int column) const {
  return cells_[row - 1][column - 1];
}

ScreenCell& ScreenPicture::at(int row, int column) {
  return cells_[row - 1][column - 1];
}

std::string ScreenPicture::row_text(int row) const {
  return text(row, 1, columns);
}

// Stops at column 80, so the result can be shorter than `length`; row and starting column must be
// valid.
std::string ScreenPicture::text(int row, int column, int length) const {
  std::string out;
  for (int index = column; index < column + length && index <= columns; ++index)
    out += static_cast<char>(at(row, index).character);
  return out;
}

std::string ScreenPicture::row_glyphs(int row) const {
  std::string out;
  for (int column = 1; column <= columns; ++column)
    out += platform::utf8_encoded(at(row, column).glyph);
  return out;
}

std::string ScreenPicture::dump() const {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    const std::string number = std::to_string(row);
    out += std::string(3 - number.size(), ' ') + number + "|" + row_glyphs(row) + "|\n";
  }
  out += "cursor at row " + std::to_string(cursor_row) + ", column " +
         std::to_string(cursor_column) + (cursor_visible ? ", shown" : ", hidden") + "\n";
  return out;
}

// Walks the capture once, keeping a write position and a pen. The pen is not reset at a line feed,
// so colours carry over to the next row until an SGR sequence changes them. Rows after the 25th
// are ignored.
ScreenPicture parse_tmux_capture(std::string_view captured) {
  ScreenPicture picture;
  Pen pen;
  int row = 1;
  int column = 1;
  std::size_t position = 0;
  while (position < captured.size() && row <= ScreenPicture::rows) {
    const char byte = captured[position];
    if (byte == '\n') {
      ++row;
      column = 1;
      ++position;
      continue;
    }
    if (byte == '\x1b') {
      // CSI ... final byte; only SGR (final "m") carries anything for a capture.
      if (position + 1 < captured.size() && captured[position + 1] == '[') {
        std::size_t end = position + 2;
        while (end < captured.size() && (captured[end] < 0x40 || captured[end] > 0x7E)) ++end;
        if (end < captured.size() && captured[end] == 'm')
          apply_sgr(captured.substr(position + 2, end - position - 2), pen);
        // If the capture ends inside a sequence, this lands one past the end, which the loop
        // condition turns into a normal stop.
        position = end + 1;
      } else {
        position += 2;
      }
      continue;
    }
    const char32_t glyph = next_code_point(captured, position);
    // The glyph is already consumed here, so text beyond column 80 is dropped instead of spilling
    // into the next row.
    if (column > ScreenPicture::columns) continue;
    ScreenCell& cell = picture.at(row, column++);
    cell.glyph = glyph;
    const auto& table = glyph_to_cp437();
    const auto found = table.find(glyph);
    cell.glyph_in_code_page = found != table.end();
    // A glyph outside the code page also reads as a question mark; glyph_in_code_page tells it
    // from a real one.
    cell.character = cell.glyph_in_code_page ? found->second : static_cast<std::uint8_t>('?');
    cell.foreground = pen.foreground;
    cell.background = pen.background;
    cell.blink = pen.blink;
  }
  return picture;
}

// Only pads: a pattern longer than 80 characters comes back at its full length.
std::string picture_row(std::string_view pattern) {
  std::string row;
  for (const char character : pattern) row += character == '#' ? '\xDB' : character;
  if (row.size() < ScreenPicture::columns) row.resize(ScreenPicture::columns, ' ');
  return row;
}

}  // namespace quillmark::testing
