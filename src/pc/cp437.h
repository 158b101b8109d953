// Code page 437, the PC's character set, as the glyphs a text screen shows for its 256 codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::platform {

/// The Unicode code point of the glyph that a PC text screen shows for `byte`.
char32_t cp437_glyph(std::uint8_t byte);

/// The same glyph encoded as UTF-8, for a terminal: a view of a table made once.
std::string_view cp437_utf8(std::uint8_t byte);
/// The same, as its own string.
std::string cp437_to_utf8(std::uint8_t byte);

/// The code page 437 character that shows `code_point`, if there is one. ASCII maps to
/// itself from the blank up; the graphic glyphs of the control codes map to those codes.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace quillmark::platform
