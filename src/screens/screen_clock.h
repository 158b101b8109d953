// The time side of the screens: the time of day the typewriter reads, the tone it sounds
// for each piece, and the little wait between two looks at the clock.
#pragma once

#include "console/keyboard_context.h"

namespace quillmark::screens {

class ScreenClock {
 public:
  virtual ~ScreenClock() = default;
  /// The time of day in seconds, single precision, as the typewriter reads it.
  virtual float seconds_since_midnight() = 0;
  /// Starts a tone of `frequency_hz` lasting `duration_ticks` clock ticks.
  virtual void tone(int frequency_hz, float duration_ticks) = 0;
  /// Lets a little time pass inside a wait on the clock (the typewriter's), so that the
  /// wait neither spins the processor nor stops a clock that moves only when waited on.
  virtual void wait_a_moment() = 0;
};

/// The screen clock on the program's clock, speaker and keyboard.
class KeyboardScreenClock final : public ScreenClock {
 public:
  explicit KeyboardScreenClock(console::KeyboardContext& context) : context_(context) {}
  float seconds_since_midnight() override;
  void tone(int frequency_hz, float duration_ticks) override;
  void wait_a_moment() override;

 private:
  console::KeyboardContext& context_;
};

}  // namespace quillmark::screens
