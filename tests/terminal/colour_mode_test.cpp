// The colour modes: which one the environment and the terminal choose, and the SGR each
// sends for a PC attribute.
#include "terminal/colour_mode.h"

#include <gtest/gtest.h>

#include "terminal/terminal_renderer.h"

namespace quillmark::platform {
namespace {

TEST(ColourMode, TheEnvironmentForcesOrLeavesItToTheTerminal) {
  const struct {
    std::vector<std::string> environment;
    bool terminal_says_direct;
    ColourMode expected;
  } cases[] = {
      {{}, false, ColourMode::sixteen},
      {{}, true, ColourMode::vga},
      {{"COLORTERM=truecolor"}, false, ColourMode::vga},
      {{"COLORTERM=24bit"}, false, ColourMode::vga},
      {{"COLORTERM=256color"}, false, ColourMode::sixteen},
      {{"NO_COLOR=1", "COLORTERM=truecolor"}, true, ColourMode::none},
      {{"NO_COLOR="}, false, ColourMode::sixteen},  // empty: as if not set
      {{"NO_COLOR=", "COLORTERM=truecolor"}, false, ColourMode::vga},
      {{"QUILLMARK_COLOURS=vga"}, false, ColourMode::vga},
      {{"QUILLMARK_COLOURS=16", "COLORTERM=truecolor"}, true, ColourMode::sixteen},
      {{"QUILLMARK_COLOURS=none"}, true, ColourMode::none},
      {{"QUILLMARK_COLOURS=vga", "NO_COLOR=1"}, false, ColourMode::vga},
      {{"QUILLMARK_COLOURS=16", "NO_COLOR=1"}, false, ColourMode::sixteen},
      {{"QUILLMARK_COLOURS=rainbow", "NO_COLOR=1"}, true, ColourMode::none},  // not a mode
      {{"QUILLMARK_COLOURSX=vga"}, false, ColourMode::sixteen},
      {{"XCOLORTERM=truecolor"}, false, ColourMode::sixteen},
      {{"TERM=linux"}, true, ColourMode::sixteen},  // never asked
      {{"TERM=linux", "COLORTERM=truecolor"}, false, ColourMode::vga},
  };
  for (const auto& [environment, direct, expected] : cases) {
    std::string shown;
    for (const std::string& entry : environment) shown += entry + " ";
    EXPECT_EQ(choose_colour_mode(environment, direct), expected) << shown << direct;
  }
  // Only what the terminal cannot be asked: whether to ask it at all.
  EXPECT_EQ(colour_mode_from_environment({"TERM=xterm"}), std::nullopt);
}

TEST(ColourMode, EachModeSendsItsOwnSgr) {
  const struct {
    std::uint8_t attribute;
    ColourMode mode;
    std::string_view sgr;
  } cases[] = {
      // The VGA palette exactly: bright white on cyan, blue on light grey, dark grey,
      // brown and yellow, and blink.
      {0x3F, ColourMode::vga, "\x1b[0;38;2;255;255;255;48;2;0;170;170m"},
      {0x71, ColourMode::vga, "\x1b[0;38;2;0;0;170;48;2;170;170;170m"},
      {0x68, ColourMode::vga, "\x1b[0;38;2;85;85;85;48;2;170;85;0m"},
      {0x0E, ColourMode::vga, "\x1b[0;38;2;255;255;85;48;2;0;0;0m"},
      {0xC4, ColourMode::vga, "\x1b[0;38;2;170;0;0;48;2;170;0;0;5m"},
      // The terminal's 16 colours in ANSI order.
      {0x07, ColourMode::sixteen, "\x1b[0;37;40m"},
      {0x31, ColourMode::sixteen, "\x1b[0;34;46m"},
      {0x7E, ColourMode::sixteen, "\x1b[0;93;47m"},
      {0xC4, ColourMode::sixteen, "\x1b[0;31;41;5m"},
      // No colour: reverse video for the light backgrounds, bold for the bright colours.
      {0x07, ColourMode::none, "\x1b[0m"},
      {0x70, ColourMode::none, "\x1b[0;7m"},
      {0x3F, ColourMode::none, "\x1b[0;1;7m"},
      {0x1E, ColourMode::none, "\x1b[0;1m"},
      {0x6C, ColourMode::none, "\x1b[0;1;7m"},
      {0x24, ColourMode::none, "\x1b[0;7m"},
      {0xF0, ColourMode::none, "\x1b[0;7;5m"},
  };
  for (const auto& [attribute, mode, sgr] : cases) {
    EXPECT_EQ(attribute_sgr(attribute, mode), sgr)
        << std::hex << int{attribute} << " mode " << static_cast<int>(mode);
  }
}

TEST(ColourMode, EveryPaletteEntryIsTheVgaColour) {
  constexpr std::uint32_t expected[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int colour = 0; colour < 16; ++colour) {
    const Rgb rgb = vga_colour(colour);
    EXPECT_EQ((std::uint32_t{rgb.red} << 16) | (std::uint32_t{rgb.green} << 8) | rgb.blue,
              expected[colour])
        << colour;
  }
}

TEST(ColourMode, ChangingTheModeRepaintsInTheNewOne) {
  Display display;
  display.at(1, 1) = {'A', 0x3F};
  FrameEncoder encoder;
  encoder.encode(display, Bell::silent);
  encoder.set_colour_mode(ColourMode::none);
  const std::string frame = encoder.encode(display, Bell::silent);
  EXPECT_NE(frame.find("\x1b[1;1H\x1b[0;1;7mA"), std::string::npos);
  EXPECT_EQ(frame.find("38;2"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[0;3"), std::string::npos) << "no colour at all";
  EXPECT_EQ(frame.find("\x1b[0;4"), std::string::npos) << "no colour at all";
  EXPECT_EQ(frame.find("\x1b[0;9"), std::string::npos) << "no colour at all";
}

}  // namespace
}  // namespace quillmark::platform
