// The screen clock for tests: a time of day the test scripts, and the tones recorded.
#pragma once

#include <functional>
#include <vector>

#include "screens/screen_clock.h"

namespace quillmark::testing {

class FakeScreenClock final : public screens::ScreenClock {
 public:
  struct Tone {
    int frequency_hz;
    float duration_ticks;
  };

  /// What each look at the time of day gives. Unless a test says otherwise, the time
  /// moves on by a twentieth of a second at every look, so the typewriter's waits end.
  std::function<float()> time_of_day = [this] { return default_seconds_ += 0.05f; };

  float seconds_since_midnight() override { return time_of_day(); }
  void tone(int frequency_hz, float duration_ticks) override {
    tones.push_back({frequency_hz, duration_ticks});
  }
  void wait_a_moment() override { ++moments_waited; }

  std::vector<Tone> tones;
  int moments_waited = 0;

 private:
  float default_seconds_ = 1000.0f;
};

}  // namespace quillmark::testing
