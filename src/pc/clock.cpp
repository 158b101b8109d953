// Clock ticks and the host's time of day.
#include "pc/clock.h"

#include <ctime>

namespace quillmark::platform {
namespace {

// A tick is 65536/1193180 s = 3276800000000/59659 ns. The products are split so that no
// intermediate value overflows 64 bits for any time a program can run.
constexpr std::int64_t tick_numerator = 3'276'800'000'000;  // nanoseconds per 59659 ticks
// The fraction is already in lowest terms: both 65536000000000 and 1193180 have been divided by
// 20.
constexpr std::int64_t tick_denominator = 59'659;

}  // namespace

std::int64_t ticks_at(Nanoseconds time) {
  const std::int64_t ns = time.count();
  if (ns < 0) return 0;  // before the clock's start
  const std::int64_t whole = ns / tick_numerator;
  const std::int64_t rest = ns % tick_numerator;
  // Whole groups of 59659 ticks convert exactly, so only the remainder is scaled, and that product
  // stays below 2e17. Multiplying the full time by 59659 would overflow after about 43 hours. One
  // second has whole 0 and gives 18.
  return whole * tick_denominator + rest * tick_denominator / tick_numerator;
}

Nanoseconds tick_parts_duration(std::int64_t parts, std::int64_t divisor) {
  // The divisor must be positive. Up to 47, the remainder's product below is sure to fit in 64
  // bits.
  const std::int64_t denominator = tick_denominator * divisor;
  const std::int64_t whole = parts / denominator;
  const std::int64_t rest = parts % denominator;
  // Rounding up makes this the inverse of ticks_at: tick 1 begins at 54925493.2 ns, so the result
  // is 54925494. One nanosecond less still counts as tick 0.
  return Nanoseconds(whole * tick_numerator +
                     (rest * tick_numerator + denominator - 1) / denominator);
}

Nanoseconds time_of_tick(std::int64_t tick) {
  return tick_parts_duration(tick, 1);
}

Nanoseconds SystemClock::now() const {
  return std::chrono::duration_cast<Nanoseconds>(std::chrono::steady_clock::now() - start_);
}

TimeOfDay SystemClock::time_of_day() const {
  timespec real{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  std::tm local{};
  ::localtime_r(&real.tv_sec, &local);
  // A leap second can report 60, which is held at 59 to keep the range TimeOfDay promises.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                   static_cast<int>(real.tv_nsec / 10'000'000)};
}

TimeOfDay SkippingClock::time_of_day() const {
  constexpr std::int64_t hundredths_a_day = 24LL * 60 * 60 * 100;
  const TimeOfDay host = host_.time_of_day();
  const std::int64_t host_hundredths =
      ((host.hours * 60LL + host.minutes) * 60LL + host.seconds) * 100LL + host.hundredths;
  const std::int64_t skipped_hundredths = skipped_.count() / 10'000'000;
  // Wraps past midnight: 23:59:59.50 is 8639950, and one skipped second makes 8640050, which
  // leaves 50, or 00:00:00.50.
  const std::int64_t of_day = (host_hundredths + skipped_hundredths) % hundredths_a_day;
  return TimeOfDay{static_cast<int>(of_day / 360'000), static_cast<int>(of_day / 6'000 % 60),
                   static_cast<int>(of_day / 100 % 60), static_cast<int>(of_day % 100)};
}

bool SkippingClock::skip_to(Nanoseconds time) {
  const Nanoseconds at = now();
  // now() already includes skipped_, so adding the difference lands on `time` exactly. A moment
  // already past adds nothing, which keeps the clock from running backwards.
  if (time > at) skipped_ += time - at;
  return true;
}

}  // namespace quillmark::platform
