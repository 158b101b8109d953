// The terminal renderer's frames: glyphs, colours and the diff against the last frame.
#include "terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/utf8.h"
#include "pc/cp437.h"

namespace quillmark::platform {
namespace {

TEST(Cp437, EveryCodeMatchesTheReferenceTable) {
  std::ifstream table(QUILLMARK_SOURCE_DIR "/tests/pc/data/cp437.tsv");
  ASSERT_TRUE(table) << "tests/pc/data/cp437.tsv is missing";
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byte_text, code_text;
    fields >> byte_text >> code_text;
    const auto byte = static_cast<std::uint8_t>(std::stoul(byte_text, nullptr, 16));
    const auto code = static_cast<char32_t>(std::stoul(code_text.substr(2), nullptr, 16));
    EXPECT_EQ(cp437_glyph(byte), code) << byte_text;
    ++rows;
  }
  EXPECT_EQ(rows, 256) << "the table must list every byte";
}

TEST(Cp437, Utf8OfSomeGlyphs) {
  EXPECT_EQ(cp437_to_utf8(0xDB), "\xE2\x96\x88");
  EXPECT_EQ(cp437_to_utf8(0x01), "\xE2\x98\xBA");
  EXPECT_EQ(cp437_to_utf8(0xFF), "\xC2\xA0");
  EXPECT_EQ(cp437_to_utf8('A'), "A");
}

TEST(Cp437, EveryByteEncodesItsGlyphAsOneCodePoint) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const std::string_view encoded = cp437_utf8(byte);
    EXPECT_EQ(single_code_point(encoded), cp437_glyph(byte)) << code;
    EXPECT_EQ(encoded, cp437_to_utf8(byte)) << code;
  }
}

TEST(AttributeSgr, ColoursAreAlwaysExplicitInAnsiOrder) {
  EXPECT_EQ(attribute_sgr(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(attribute_sgr(0x31), "\x1b[0;34;46m");    // blue on cyan
  EXPECT_EQ(attribute_sgr(0x7E), "\x1b[0;93;47m");    // yellow on light grey
  EXPECT_EQ(attribute_sgr(0xC4), "\x1b[0;31;41;5m");  // blinking red on red
}

TEST(FrameEncoder, FirstFrameSendsEverythingLaterOnlyTheChanges) {
  Display display;
  FrameEncoder encoder;
  encoder.set_frame_sync(FrameSync::synchronized);
  const std::string first = encoder.encode(display, Bell::silent);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u) << "synchronized output";
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos) << "autowrap off while drawing";
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "cursor hidden while drawing";
  EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");

  EXPECT_EQ(encoder.encode(display, Bell::silent), "") << "nothing changed, nothing sent";

  display.at(3, 10).character = 'A';
  display.at(3, 11).character = 'B';
  display.at(3, 11).attribute = 0x1F;
  const std::string diff = encoder.encode(display, Bell::silent);
  EXPECT_NE(diff.find("\x1b[3;10H\x1b[0;37;40mA\x1b[0;97;44mB"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("\x1b[3;11H"), std::string::npos) << "no move between adjacent cells";
  EXPECT_LT(diff.size(), 80u);
}

// A frame with one changed cell at row 2, column 5.
std::string frame_with_cell(Cell cell, ColourMode mode) {
  Display display;
  FrameEncoder encoder;
  encoder.set_colour_mode(mode);
  encoder.encode(display, Bell::silent);
  display.at(2, 5) = cell;
  return encoder.encode(display, Bell::silent);
}

TEST(FrameEncoder, FullBlocksFillTheirCellInTheirOwnColour) {
  const std::string block = "\xE2\x96\x88";
  const struct {
    Cell cell;
    ColourMode mode;
    std::string sent;
  } cases[] = {
      // The banner's wall, blue on cyan: the glyph on a background of its own colour.
      {{0xDB, 0x31}, ColourMode::sixteen, "\x1b[0;34;44m" + block},
      {{0xDB, 0x31}, ColourMode::vga, "\x1b[0;38;2;0;0;170;48;2;0;0;170m" + block},
      // Bright colours as the bright backgrounds.
      {{0xDB, 0x3E}, ColourMode::sixteen, "\x1b[0;93;103m" + block},
      {{0xDB, 0x78}, ColourMode::sixteen, "\x1b[0;90;100m" + block},
      {{0xDB, 0x0F}, ColourMode::vga, "\x1b[0;38;2;255;255;255;48;2;255;255;255m" + block},
      // Without colours, a blank in the video the glyph's colour has: a glyph on a light
      // background is shown reversed, in the terminal's background colour.
      {{0xDB, 0x31}, ColourMode::none, "\x1b[0m "},
      {{0xDB, 0x01}, ColourMode::none, "\x1b[0;7m "},
      {{0xDB, 0x0F}, ColourMode::none, "\x1b[0;1;7m "},
      // A blinking block keeps its background, or it could not be seen to blink.
      {{0xDB, 0xB1}, ColourMode::sixteen, "\x1b[0;34;46;5m" + block},
      {{0xDB, 0xB1}, ColourMode::none, "\x1b[0;7;5m" + block},
      // Shades and half blocks need their background: they are sent as they are.
      {{0xB2, 0x31}, ColourMode::sixteen, "\x1b[0;34;46m\xE2\x96\x93"},
      {{0xDF, 0x31}, ColourMode::sixteen, "\x1b[0;34;46m\xE2\x96\x80"},
  };
  for (const auto& [cell, mode, sent] : cases) {
    const std::string frame = frame_with_cell(cell, mode);
    EXPECT_NE(frame.find("\x1b[2;5H" + sent), std::string::npos)
        << std::hex << int{cell.character} << "/" << int{cell.attribute} << " mode "
        << static_cast<int>(mode) << ": " << ::testing::PrintToString(frame);
  }
}

TEST(FrameEncoder, ABlockAndABlankOfOneAttributeGetTheirOwnColours) {
  Display display;
  FrameEncoder encoder;
  encoder.encode(display, Bell::silent);
  // A wall and the banner's cyan beside it, then a block again: as the banner's rows.
  display.at(4, 1) = {0xDB, 0x31};
  display.at(4, 2) = {0xDB, 0x31};
  display.at(4, 3) = {' ', 0x31};
  display.at(4, 4) = {0xDB, 0x31};
  const std::string frame = encoder.encode(display, Bell::silent);
  EXPECT_NE(frame.find("\x1b[4;1H\x1b[0;34;44m\xE2\x96\x88\xE2\x96\x88\x1b[0;34;46m "
                       "\x1b[0;34;44m\xE2\x96\x88"),
            std::string::npos)
      << ::testing::PrintToString(frame);
}

TEST(FrameEncoder, SynchronizedOutputOnlyWhenTheTerminalKnowsIt) {
  for (const FrameSync sync : {FrameSync::none, FrameSync::synchronized}) {
    Display display;
    FrameEncoder encoder;
    encoder.set_frame_sync(sync);
    std::vector<std::string> frames;
    frames.push_back(encoder.encode(display, Bell::silent));  // everything
    display.at(5, 5).character = 'x';
    frames.push_back(encoder.encode(display, Bell::silent));  // one cell
    display.cursor() = {16, 30, true, CursorShape::underline};
    frames.push_back(encoder.encode(display, Bell::silent));  // the cursor alone
    frames.push_back(encoder.encode(display, Bell::ring));    // the bell alone
    for (const std::string& frame : frames) {
      const bool synchronized = sync == FrameSync::synchronized;
      EXPECT_EQ(frame.rfind("\x1b[?2026h", 0) == 0, synchronized)
          << ::testing::PrintToString(frame);
      EXPECT_EQ(frame.ends_with("\x1b[?2026l"), synchronized) << ::testing::PrintToString(frame);
      EXPECT_EQ(frame.find("2026") != std::string::npos, synchronized)
          << ::testing::PrintToString(frame);
      EXPECT_NE(frame.find("\x1b[?25l"), std::string::npos) << "cursor hidden while drawing";
    }
  }
}

TEST(FrameEncoder, ShowsTheCursorWithItsShapeAtTheEnd) {
  Display display;
  FrameEncoder encoder;
  encoder.encode(display, Bell::silent);
  display.cursor() = {16, 30, true, CursorShape::lower_half};
  const std::string frame = encoder.encode(display, Bell::ring);
  EXPECT_NE(frame.find("\a"), std::string::npos);
  EXPECT_NE(frame.find("\x1b[16;30H\x1b[1 q\x1b[?25h"), std::string::npos);
}

TEST(FrameEncoder, ForgetRepaintsEverything) {
  Display display;
  FrameEncoder encoder;
  encoder.encode(display, Bell::silent);
  display.at(1, 1).character = 'Q';
  const std::string change = encoder.encode(display, Bell::silent);
  encoder.forget();
  const std::string repaint = encoder.encode(display, Bell::silent);
  EXPECT_GT(repaint.size(), 80u * 25u);
  EXPECT_GT(repaint.size(), 20 * change.size());
}

// The highest row and column that a frame moves the cursor to.
std::pair<int, int> farthest_move(std::string_view frame) {
  std::pair<int, int> farthest{0, 0};
  for (std::size_t at = frame.find("\x1b["); at != std::string_view::npos;
       at = frame.find("\x1b[", at + 1)) {
    int row = 0;
    int column = 0;
    char final_byte = 0;
    const std::string rest(frame.substr(at + 2, 12));
    if (std::sscanf(rest.c_str(), "%d;%d%c", &row, &column, &final_byte) == 3 &&
        final_byte == 'H') {
      farthest.first = std::max(farthest.first, row);
      farthest.second = std::max(farthest.second, column);
    }
  }
  return farthest;
}

TEST(FrameEncoder, FirstFramePushesTheScreenIntoTheScrollbackOnce) {
  Display display;
  FrameEncoder encoder;
  encoder.set_terminal_size({100, 30});
  const std::string first = encoder.encode(display, Bell::silent);
  // To the bottom row, one line feed per row, then the picture from the top-left.
  const std::string push = "\x1b[0m\x1b[30;1H" + std::string(30, '\n');
  const std::size_t pushed = first.find(push);
  ASSERT_NE(pushed, std::string::npos) << ::testing::PrintToString(first);
  EXPECT_LT(pushed, first.find("\x1b[1;1H"));
  encoder.forget();
  EXPECT_EQ(encoder.encode(display, Bell::silent).find('\n'), std::string::npos)
      << "a repaint pushes nothing more";
}

TEST(FrameEncoder, FramesFitTheTerminalAndRepaintsClearAroundThePicture) {
  struct Case {
    TerminalSize size;
    std::pair<int, int> farthest;  // row, column
    bool clears_beside;
    bool clears_below;
  };
  const Case cases[] = {
      {{80, 25}, {25, 80}, false, false},
      {{60, 20}, {20, 1}, false, false},  // clipped: nothing past the edges
      {{120, 40}, {26, 81}, true, true},  // the rest of rows 1 to 25, then below them
      {{120, 25}, {25, 81}, true, false},
      {{80, 40}, {26, 80}, false, true},
  };
  for (const Case& test : cases) {
    Display display;
    for (int row = 1; row <= screen_rows; ++row)
      for (int column = 1; column <= screen_columns; ++column)
        display.at(row, column).character = 'x';
    display.cursor() = {25, 80, true, CursorShape::underline};
    FrameEncoder encoder;
    encoder.encode(display, Bell::silent);
    encoder.set_terminal_size(test.size);
    encoder.forget();
    const std::string repaint = encoder.encode(display, Bell::silent);
    const std::string where =
        std::to_string(test.size.columns) + "x" + std::to_string(test.size.rows);
    EXPECT_EQ(farthest_move(repaint), test.farthest) << where;
    const int cells = std::min(80, test.size.columns) * std::min(25, test.size.rows);
    EXPECT_EQ(std::count(repaint.begin(), repaint.end(), 'x'), cells) << where;
    EXPECT_EQ(repaint.find("\x1b[K") != std::string::npos, test.clears_beside) << where;
    EXPECT_EQ(repaint.find("\x1b[J") != std::string::npos, test.clears_below) << where;
    // The cursor is shown only where the terminal has the cell.
    EXPECT_EQ(repaint.find("\x1b[?25h") != std::string::npos, test.size.rows >= 25) << where;

    // A change later sends only itself, and only inside the edges.
    display.at(22, 70).character = 'y';
    const std::string change = encoder.encode(display, Bell::silent);
    EXPECT_EQ(change.find('y') != std::string::npos,
              test.size.rows >= 22 && test.size.columns >= 70)
        << where;
    EXPECT_EQ(change.find("\x1b[K"), std::string::npos) << where;
  }
}

}  // namespace
}  // namespace quillmark::platform
