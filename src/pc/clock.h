// The PC's timer as the program sees it: a monotonic clock counted in ticks of
// 65536/1193180 second, and the time of day in hundredths from the local time.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillmark::platform {

/// Time on a clock's own monotonic scale, counted from the clock's start.
using Nanoseconds = std::chrono::nanoseconds;

/// The whole clock ticks that have passed at `time` (18.2 a second).
std::int64_t ticks_at(Nanoseconds time);
/// The moment at which tick number `tick` begins: the first time with ticks_at(t) == tick.
Nanoseconds time_of_tick(std::int64_t tick);
/// The length of `parts` 1/`divisor`-th parts of a tick, rounded up to a nanosecond.
Nanoseconds tick_parts_duration(std::int64_t parts, std::int64_t divisor);

/// The local time of day.
struct TimeOfDay {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

/// Where pauses, tones and the time of day take their time from.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanoseconds now() const = 0;
  virtual TimeOfDay time_of_day() const = 0;
  /// Moves the clock on to `time` at once, for a wait that nobody would see, and says
  /// whether it did: a clock that only the world moves does not, and the wait takes its
  /// time.
  virtual bool skip_to(Nanoseconds /*time*/) { return false; }
};

/// The host's clocks: the steady clock for ticks, the local time for the time of day.
class SystemClock final : public Clock {
 public:
  SystemClock() : start_(std::chrono::steady_clock::now()) {}
  Nanoseconds now() const override;
  TimeOfDay time_of_day() const override;
  /// The steady-clock moment of a time on this clock's scale, for timed waits.
  std::chrono::steady_clock::time_point steady_time(Nanoseconds time) const {
    return start_ + time;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

/// The clock of a run that nobody watches (no terminal: cron, a script, CI): another
/// clock plus all the time its waits skipped. Pauses, tones and the typewriter then take no
/// time, yet each sees its own time pass, so the run does and writes what it would have.
class SkippingClock final : public Clock {
 public:
  explicit SkippingClock(const Clock& host) : host_(host) {}
  Nanoseconds now() const override { return host_.now() + skipped_; }
  /// The other clock's time of day, later by the time skipped (round midnight).
  TimeOfDay time_of_day() const override;
  bool skip_to(Nanoseconds time) override;

 private:
  const Clock& host_;
  Nanoseconds skipped_{0};
};

}  // namespace quillmark::platform
