// The thank-you message of the finish sequence, its last line typed out one piece at a
// time, at most ten pieces a second.
#pragma once

#include <cstdint>
#include <string_view>

#include "screens/screen_context.h"

namespace quillmark::screens {

/// The whole number of tenths of a second since midnight, from the time of day in single
/// precision, the fraction dropped.
std::int32_t tenth_count(float seconds);

/// Writes the message into the working area; the cursor stays after its last character.
void show_closing_message(ScreenContext& screen);

}  // namespace quillmark::screens
