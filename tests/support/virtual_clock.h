// A clock for tests that moves only when the test moves it or the program waits, so that
// pauses, tones and the typewriter run at once and give the same result every time.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace quillmark::testing {

class VirtualClock final : public platform::Clock {
 public:
  /// Starts at monotonic time `start` with the time of day `time_of_day` at that moment.
  explicit VirtualClock(platform::TimeOfDay time_of_day = {},
                        platform::Nanoseconds start = platform::Nanoseconds(0))
      : now_(start), start_(start), time_of_day_at_start_(time_of_day) {}

  platform::Nanoseconds now() const override { return now_; }
  /// The time of day at the start plus the time the clock has moved since.
  platform::TimeOfDay time_of_day() const override;

  void advance(platform::Nanoseconds by) { now_ += by; }
  void advance_to(platform::Nanoseconds time) {
    if (time > now_) now_ = time;
  }
  void advance_ticks(std::int64_t ticks) {
    advance_to(platform::time_of_tick(platform::ticks_at(now_) + ticks));
  }
  std::int64_t ticks() const { return platform::ticks_at(now_); }
  void set_time_of_day(platform::TimeOfDay time_of_day) {
    time_of_day_at_start_ = time_of_day;
    start_ = now_;
  }

 private:
  platform::Nanoseconds now_;
  platform::Nanoseconds start_;
  platform::TimeOfDay time_of_day_at_start_;
};

}  // namespace quillmark::testing
