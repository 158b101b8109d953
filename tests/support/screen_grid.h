// Reading the Display back in tests: rows as text, attributes as hex digits, so that a
// screen can be compared with an expected picture row by row.
#pragma once

#include <string>

#include "pc/display.h"

namespace quillmark::testing {

/// The characters of a row (1-based), code page 437 bytes as they are.
std::string row_text(const platform::Display& display, int row);
/// The attributes of a row, two hex digits per cell, for cells first..last.
std::string row_attributes(const platform::Display& display, int row, int first = 1,
                           int last = platform::screen_columns);
/// True when every cell of the row is a space with the given attribute.
bool row_is_blank(const platform::Display& display, int row, std::uint8_t attribute);

}  // namespace quillmark::testing
