// What a tmux pane shows, read back as the PC text screen it stands for: 25 rows of 80
// cells, each a code page 437 character with its colours, so that the end-to-end tests can
// compare a screen of the real program with an expected picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::testing {

/// One cell as the terminal holds it. Colours are PC colour numbers (foreground 0-15,
/// background 0-7, 8-15 only if the terminal was given a bright background); -1 means the
/// terminal's default colour, which the program never sends.
struct ScreenCell {
  std::uint8_t character = ' ';  // the CP437 byte whose glyph the cell shows
  char32_t glyph = U' ';         // the glyph as the terminal has it
  bool glyph_in_code_page = true;
  int foreground = -1;
  int background = -1;
  bool blink = false;

  /// The PC attribute byte, when both colours were given explicitly.
  std::optional<std::uint8_t> attribute() const;
};

/// A full 80x25 picture of the pane plus its cursor.
class ScreenPicture {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  /// Rows and columns count from 1, as on the PC screen.
  const ScreenCell& at(int row, int column) const;
  ScreenCell& at(int row, int column);

  /// The CP437 bytes of a whole row.
  std::string row_text(int row) const;
  /// `length` CP437 bytes of a row from `column`.
  std::string text(int row, int column, int length) const;
  /// A row as readable text (UTF-8 glyphs), for failure messages.
  std::string row_glyphs(int row) const;
  /// The whole picture as readable text, one numbered row per line.
  std::string dump() const;

  int cursor_row = 1;
  int cursor_column = 1;
  bool cursor_visible = false;

 private:
  ScreenCell cells_[rows][columns]{};
};

/// Decodes the output of `capture-pane -p -e -N`: UTF-8 glyphs, mapped back to CP437, and
/// SGR sequences for the colours. Cells the capture does not reach keep default colours.
ScreenPicture parse_tmux_capture(std::string_view captured);

/// A pattern row for expected pictures: `#` stands for the full block (0xDB), everything
/// else for itself; the result is padded with blanks to 80 columns.
std::string picture_row(std::string_view pattern);

}  // namespace quillmark::testing
