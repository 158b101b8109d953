// The colour modes and their SGR sequences.
#include "terminal/colour_mode.h"

#include <array>
#include <string_view>

namespace quillmark::platform {
namespace {

// PC colours keep blue in bit 0 and red in bit 2, while SGR has them the other way round, so the
// table swaps those two bits: 1 becomes 4 and 3 becomes 6, while 0, 2, 5 and 7 stay. The index
// must be 0 to 7; bright colours have 8 taken off first.
constexpr std::array<int, 8> pc_to_ansi = {0, 4, 2, 6, 1, 5, 3, 7};

// Indexed by PC colour. Entry 6 breaks the pattern with half green (0x55), which makes it brown
// instead of dark yellow.
constexpr std::array<Rgb, 16> vga_palette{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Backgrounds light enough that, without colour, they are shown in reverse video:
// green, cyan, brown and light grey.
bool is_light_background(int colour) {
  return colour == 2 || colour == 3 || colour == 6 || colour == 7;
}

// The view returned points into the matching string, so the environment must outlive it. With
// duplicate names the first entry wins.
std::optional<std::string_view> value_of(const std::vector<std::string>& environment,
                                         std::string_view name) {
  for (const std::string& entry : environment) {
    // The size test keeps the index of the '=' in range, and the '=' itself stops TERM from
    // matching "TERMINFO=x". An entry "TERM=" gives an empty value, which is not the same as
    // nothing.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::string rgb_parameters(int selector, const Rgb& colour) {
  return std::to_string(selector) + ";2;" + std::to_string(colour.red) + ";" +
         std::to_string(colour.green) + ";" + std::to_string(colour.blue);
}

}  // namespace

std::optional<ColourMode> colour_mode_from_environment(
    const std::vector<std::string>& environment) {
  // Any other value, such as "256", falls through to the tests below as if the variable were not
  // set.
  if (const auto forced = value_of(environment, colour_mode_variable)) {
    if (*forced == "vga") return ColourMode::vga;
    if (*forced == "16") return ColourMode::sixteen;
    if (*forced == "none") return ColourMode::none;
  }
  if (const auto no_colour = value_of(environment, "NO_COLOR"); no_colour && !no_colour->empty())
    return ColourMode::none;
  if (const auto colour_term = value_of(environment, "COLORTERM");
      colour_term && (*colour_term == "truecolor" || *colour_term == "24bit")) {
    return ColourMode::vga;
  }
  // The Linux console has 16 colours and would show the question as text.
  if (value_of(environment, "TERM") == "linux") return ColourMode::sixteen;
  return std::nullopt;
}

ColourMode choose_colour_mode(const std::vector<std::string>& environment,
                              bool terminal_shows_direct_colour) {
  if (const auto decided = colour_mode_from_environment(environment)) return *decided;
  return terminal_shows_direct_colour ? ColourMode::vga : ColourMode::sixteen;
}

Rgb vga_colour(int colour) {
  // The mask keeps the index within the 16 entries, so at() cannot throw.
  return vga_palette.at(static_cast<std::size_t>(colour & 0x0F));
}

std::string attribute_sgr(std::uint8_t attribute, ColourMode mode, Fill fill) {
  const int foreground = attribute & 0x0F;
  // The background has only three bits because bit 7 is blink. Attribute 0x9E is foreground 14 on
  // background 1, blinking; in sixteen mode that gives ESC [0;93;44;5m.
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  const bool solid = fill == Fill::solid;
  // The leading 0 clears bold, blink and reverse video left by an earlier attribute; each part
  // added later brings its own semicolon.
  std::string sgr = "\x1b[0";
  switch (mode) {
    case ColourMode::vga:
      sgr += ";" + rgb_parameters(38, vga_colour(foreground));
      sgr += ";" + rgb_parameters(48, vga_colour(solid ? foreground : background));
      break;
    case ColourMode::sixteen:
      sgr += ";" + std::to_string(foreground < 8 ? 30 + pc_to_ansi[foreground]
                                                 : 90 + pc_to_ansi[foreground - 8]);
      if (!solid) {
        sgr += ";" + std::to_string(40 + pc_to_ansi[background]);
      } else {
        // A bright foreground needs the 100 range here to match itself: colour 12 is 91 as
        // foreground and 101 as background.
        sgr += ";" + std::to_string(foreground < 8 ? 40 + pc_to_ansi[foreground]
                                                   : 100 + pc_to_ansi[foreground - 8]);
      }
      break;
    // Attribute 0x70 gives ESC [0;7m for a glyph and ESC [0m for a solid cell; 0x07 gives the
    // reverse.
    case ColourMode::none:
      if (foreground >= 8) sgr += ";1";
      // A glyph on a light background is shown in reverse video, so it has the terminal's
      // own background colour; a blank shows that colour without reverse video, and the
      // glyph's usual colour with it.
      if (is_light_background(background) != solid) sgr += ";7";
      break;
  }
  if (blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

}  // namespace quillmark::platform
