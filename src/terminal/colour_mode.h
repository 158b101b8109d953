// How the PC's 16 text colours are shown on the terminal: the exact VGA palette as 24-bit
// colour, the terminal's own 16 colours, or no colour at all (NO_COLOR), and how the
// environment chooses among them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::platform {

enum class ColourMode : std::uint8_t {
  vga,      // 24-bit colour: the VGA palette exactly
  sixteen,  // the terminal's 16 colours, whatever its palette makes of them
  none,     // no colour: reverse video for light backgrounds, bold for bright colours
};

/// The environment variable that forces a mode: "vga", "16" or "none".
inline constexpr std::string_view colour_mode_variable = "QUILLMARK_COLOURS";

/// The mode the environment decides, in this order: QUILLMARK_COLOURS when it holds one
/// of its three values; none when NO_COLOR is set and not empty; vga when COLORTERM is
/// "truecolor" or "24bit"; sixteen on the Linux console (TERM=linux). Nothing when it is
/// for the terminal to say.
std::optional<ColourMode> colour_mode_from_environment(const std::vector<std::string>& environment);

/// The mode for a run: the environment's, else vga when the terminal said it shows
/// 24-bit colour, else sixteen.
ColourMode choose_colour_mode(const std::vector<std::string>& environment,
                              bool terminal_shows_direct_colour);

/// The VGA palette's red, green and blue for PC colour 0 to 15.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb vga_colour(int colour);

/// What of a cell its colours cover: the glyph on its background, or the whole cell in the
/// foreground colour (a full block drawn so that no font leaves a stripe beside its glyph).
enum class Fill : std::uint8_t { glyph, solid };

/// SGR parameters for a PC attribute in `mode`, always starting from a reset: the colours
/// explicit, never the terminal's defaults (but with none), blink as 5. Solid: the
/// background is the foreground colour too (8 to 15 as SGR 100 to 107); without colours,
/// the video the glyph's colour has, for a blank in its place.
std::string attribute_sgr(std::uint8_t attribute, ColourMode mode = ColourMode::sixteen,
                          Fill fill = Fill::glyph);

}  // namespace quillmark::platform
