// The step boundary of the screen routines: before every step they give the abort key
// its chance to send the program to the finish sequence.
#pragma once

#include <functional>

#include "console/text_console.h"

namespace quillmark::screens {

/// What a screen routine draws with, and the poll it makes before each of its steps.
struct ScreenContext {
  console::TextConsole& console;
  /// poll_abort_key: returns at once unless the abort key was caught.
  std::function<void()> poll_abort_key = [] {};
  /// The time of day in seconds, single precision, as the typewriter reads it.
  std::function<float()> seconds_since_midnight = [] { return 0.0f; };
  /// Starts a tone of `frequency` Hz lasting `duration` clock ticks.
  std::function<void(int frequency, float duration)> tone = [](int, float) {};
  /// Lets a little time pass inside a wait on the clock (the typewriter's), so that the
  /// wait neither spins the processor nor stops a clock that moves only when waited on.
  std::function<void()> wait_a_moment = [] {};
};

}  // namespace quillmark::screens
