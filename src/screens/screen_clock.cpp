// The screen clock on the program's own devices.
#include "screens/screen_clock.h"

#include <chrono>
#include <cstdint>

#include "console/time_of_day.h"
#include "console/tone.h"

namespace quillmark::screens {

// Serves the typewriter's time, tone and short waits by forwarding them to the console functions
// with one shared keyboard context.
float KeyboardScreenClock::seconds_since_midnight() {
  return console::seconds_since_midnight(context_.clock);
}

void KeyboardScreenClock::tone(int frequency_hz, float duration_ticks) {
  console::tone(context_, static_cast<std::int16_t>(frequency_hz), duration_ticks);
}

void KeyboardScreenClock::wait_a_moment() {
  // The condition never holds, so no key ends this wait early; the deadline does, two milliseconds
  // on by the same clock.
  console::wait_for(
      context_, [](const platform::KeyboardSnapshot&) { return false; },
      context_.clock.now() + std::chrono::milliseconds(2));
}

}  // namespace quillmark::screens
