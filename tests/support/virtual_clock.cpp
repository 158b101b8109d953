// The virtual clock's time of day.
#include "virtual_clock.h"

namespace quillmark::testing {

// Counts in hundredths of a second and wraps at midnight: 23:59:59.99 plus 20 ms is 8,639,999 + 2,
// which leaves 1, so 00:00:00.01.
platform::TimeOfDay VirtualClock::time_of_day() const {
  const platform::TimeOfDay& base = time_of_day_at_start_;
  const std::int64_t start_hundredths =
      ((base.hours * 60LL + base.minutes) * 60LL + base.seconds) * 100LL + base.hundredths;
  // A hundredth is 10,000,000 ns; a part not yet complete is dropped.
  const std::int64_t elapsed_hundredths = (now_ - start_).count() / 10'000'000;
  const std::int64_t day = 24LL * 60 * 60 * 100;
  const std::int64_t total = (start_hundredths + elapsed_hundredths) % day;
  return platform::TimeOfDay{static_cast<int>(total / 360'000), static_cast<int>(total / 6000 % 60),
                             static_cast<int>(total / 100 % 60), static_cast<int>(total % 100)};
}

}  // namespace quillmark::testing
