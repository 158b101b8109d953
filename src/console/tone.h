// Tones on the PC speaker, played in the background: silent on this host, but they take
// their time, and the next tone waits for the one before.
#pragma once

#include <cstdint>
#include <source_location>

#include "console/keyboard_context.h"

namespace quillmark::console {

/// Starts a tone of `frequency_hz` for `duration_ticks` clock ticks and returns at once.
/// Duration 0 stops a sounding tone. A negative duration, one that rounds to 65536 or
/// more, or a frequency of 1 to 36 or below 0 is "Illegal function call". Carries out a
/// pause-key stop first.
void tone(KeyboardContext& context, std::int16_t frequency_hz, float duration_ticks,
          std::source_location site = std::source_location::current());

}  // namespace quillmark::console
