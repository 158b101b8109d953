// The terminal renderer's frames: glyphs, colours and the diff against the last frame.
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cp437.h"

namespace quillmark::platform {
namespace {

TEST(Cp437, EveryCodeMatchesTheReferenceTable) {
  // The macro is a string literal joined to the path at compile time, so the table is found
  // whatever directory the test runs in.
  std::ifstream table(QUILLMARK_SOURCE_DIR "/tests/platform/data/cp437.tsv");
  ASSERT_TRUE(table) << "tests/platform/data/cp437.tsv is missing";
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byte_text, code_text;
    fields >> byte_text >> code_text;
    const auto byte = static_cast<std::uint8_t>(std::stoul(byte_text, nullptr, 16));
    // The first two characters are a prefix and are cut off before the rest is read as
    // hexadecimal.
    const auto code = static_cast<char32_t>(std::stoul(code_text.substr(2), nullptr, 16));
    EXPECT_EQ(cp437_glyph(byte), code) << byte_text;
    ++rows;
  }
  // Without this count an empty or shortened table would pass, as the loop would compare little or
  // nothing.
  EXPECT_EQ(rows, 256) << "the table must list every byte";
}

TEST(Cp437, Utf8OfSomeGlyphs) {
  EXPECT_EQ(cp437_to_utf8(0xDB), "\xE2\x96\x88");
  EXPECT_EQ(cp437_to_utf8(0x01), "\xE2\x98\xBA");
  EXPECT_EQ(cp437_to_utf8(0xFF), "\xC2\xA0");
  EXPECT_EQ(cp437_to_utf8('A'), "A");
}

// The PC's colour bits have blue as 1 and red as 4, while ANSI has them the other way round. For
// 0x31 the foreground 1 becomes 34 and the background 3 becomes 46. In 0xC4 the top bit is blink,
// leaving background 4, which becomes 41.
TEST(AttributeSgr, ColoursAreAlwaysExplicitInAnsiOrder) {
  EXPECT_EQ(attribute_sgr(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(attribute_sgr(0x31), "\x1b[0;34;46m");    // blue on cyan
  EXPECT_EQ(attribute_sgr(0x7E), "\x1b[0;93;47m");    // yellow on light grey
  EXPECT_EQ(attribute_sgr(0xC4), "\x1b[0;31;41;5m");  // blinking red on red
}

TEST(FrameEncoder, FirstFrameSendsEverythingLaterOnlyTheChanges) {
  Display display;
  FrameEncoder encoder;
  const std::string first = encoder.encode(display, Bell::silent);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u) << "synchronized output";
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos) << "autowrap off while drawing";
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "cursor hidden while drawing";
  // The closing sequence is eight characters long, counting the escape as one.
  EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");

  EXPECT_EQ(encoder.encode(display, Bell::silent), "") << "nothing changed, nothing sent";

  display.at(3, 10).character = 'A';
  display.at(3, 11).character = 'B';
  display.at(3, 11).attribute = 0x1F;
  const std::string diff = encoder.encode(display, Bell::silent);
  // 0x1F is background 1 (44) and bright foreground 15 (97).
  EXPECT_NE(diff.find("\x1b[3;10H\x1b[0;37;40mA\x1b[0;97;44mB"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("\x1b[3;11H"), std::string::npos) << "no move between adjacent cells";
  EXPECT_LT(diff.size(), 80u);
}

TEST(FrameEncoder, ShowsTheCursorWithItsShapeAtTheEnd) {
  Display display;
  FrameEncoder encoder;
  // This frame uses up the full repaint, so the next holds only the bell and the cursor change.
  encoder.encode(display, Bell::silent);
  display.cursor() = {16, 30, true, CursorShape::lower_half};
  const std::string frame = encoder.encode(display, Bell::ring);
  EXPECT_NE(frame.find("\a"), std::string::npos);
  // Drawing moves the terminal's own cursor, so its position, shape and visibility have to come
  // after the cells.
  EXPECT_NE(frame.find("\x1b[16;30H\x1b[1 q\x1b[?25h"), std::string::npos);
}

TEST(FrameEncoder, ForgetRepaintsEverything) {
  Display display;
  FrameEncoder encoder;
  const std::string first = encoder.encode(display, Bell::silent);
  encoder.forget();
  // Without forget this second frame would be empty, since nothing on the display changed.
  EXPECT_EQ(encoder.encode(display, Bell::silent).size(), first.size());
}

}  // namespace
}  // namespace quillmark::platform
