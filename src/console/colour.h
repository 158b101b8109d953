// The sixteen colours of the PC's text screen, by the numbers the colour statement takes
// (TextConsole::set_colour); a foreground 16 higher blinks.
#pragma once

namespace quillmark::console::colour {

inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int green = 2;
inline constexpr int cyan = 3;
inline constexpr int red = 4;
inline constexpr int magenta = 5;
inline constexpr int brown = 6;
inline constexpr int white = 7;
inline constexpr int grey = 8;
inline constexpr int light_blue = 9;
inline constexpr int light_green = 10;
inline constexpr int light_cyan = 11;
inline constexpr int light_red = 12;
inline constexpr int light_magenta = 13;
inline constexpr int yellow = 14;
inline constexpr int bright_white = 15;

}  // namespace quillmark::console::colour
