// Reading a tmux capture back as PC cells: the harness's own decoding, since every
// end-to-end check rests on it.
#include <gtest/gtest.h>

#include "tmux_expected_screen.h"
#include "tmux_screen.h"

namespace quillmark::testing {
namespace {

struct CaptureCase {
  const char* name;
  std::string captured;
  int row;
  int column;
  std::uint8_t character;
  std::optional<std::uint8_t> attribute;
};

class CaptureDecoding : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureDecoding, GivesTheCellItsCharacterAndAttribute) {
  const CaptureCase& example = GetParam();
  const ScreenPicture picture = parse_tmux_capture(example.captured);
  const ScreenCell& cell = picture.at(example.row, example.column);
  EXPECT_EQ(cell.character, example.character);
  EXPECT_EQ(cell.attribute(), example.attribute);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureDecoding,
    ::testing::Values(
        // Blue full block on cyan, as tmux writes separate SGRs.
        CaptureCase{"BlockOnCyan", "\x1b[34m\x1b[46m\xE2\x96\x88", 1, 1, 0xDB, 0x31},
        // Bright foregrounds come back as 90-97: dark grey and bright white.
        CaptureCase{"DarkGrey", "\x1b[90;47mP", 1, 1, 'P', 0x78},
        CaptureCase{"BrightWhite", "\x1b[97m\x1b[46mV", 1, 1, 'V', 0x3F},
        // Yellow is bright brown, ANSI 93.
        CaptureCase{"Yellow", "\x1b[93;47m5", 1, 1, '5', 0x7E},
        // The pen carries over to the next line; a reset gives the terminal's defaults.
        CaptureCase{"CarriedOverLines", "\x1b[31;47mab\nc", 2, 1, 'c', 0x74},
        CaptureCase{"Reset", "\x1b[31;47ma\x1b[0mb", 1, 2, 'b', std::nullopt},
        CaptureCase{"Blink", "\x1b[30;47;5m*", 1, 1, '*', 0xF0},
        CaptureCase{"BlinkOff", "\x1b[30;47;5m*\x1b[25m+", 1, 2, '+', 0x70},
        CaptureCase{"Palette256", "\x1b[38;5;12m\x1b[48;5;7mx", 1, 1, 'x', 0x79},
        // CP437 glyphs outside ASCII map back to their bytes.
        CaptureCase{"NoBreakSpace", "\xC2\xA0", 1, 1, 0xFF, std::nullopt},
        CaptureCase{"Smiley", "\xE2\x98\xBA", 1, 1, 0x01, std::nullopt},
        CaptureCase{"Shade", "ab\xE2\x96\x91", 1, 3, 0xB0, std::nullopt},
        // Cells after the end of a captured line are blanks.
        CaptureCase{"PastLineEnd", "ab\ncd", 1, 3, ' ', std::nullopt}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(CaptureDecoding, GlyphOutsideTheCodePageIsMarked) {
  const ScreenPicture picture = parse_tmux_capture("\xE2\x82\xAC");  // the euro sign
  EXPECT_FALSE(picture.at(1, 1).glyph_in_code_page);
  EXPECT_EQ(picture.at(1, 1).glyph, U'\u20AC');
}

TEST(ExpectedScreenComparison, FindsAWrongCharacterAndAWrongAttribute) {
  const ScreenPicture picture = parse_tmux_capture("\x1b[34;47mAB\x1b[31mC");
  ExpectedScreen right;
  right.text(1, 1, "AB", 0x71).text(1, 3, "C", 0x74);
  EXPECT_TRUE(right.matches(picture, 1, 1));
  ExpectedScreen wrong_text;
  wrong_text.text(1, 1, "AXC");
  EXPECT_FALSE(wrong_text.matches(picture, 1, 1));
  ExpectedScreen wrong_colour;
  wrong_colour.text(1, 1, "ABC", 0x71);
  EXPECT_FALSE(wrong_colour.matches(picture, 1, 1));
}

TEST(ExpectedScreenCentredColumn, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(centred_column(30), 25);
  EXPECT_EQ(centred_column(31), 24);  // 24.5
  EXPECT_EQ(centred_column(18), 31);
  EXPECT_EQ(centred_column(19), 30);  // 30.5
  EXPECT_EQ(centred_column(79), 0);   // 0.5
}

}  // namespace
}  // namespace quillmark::testing
