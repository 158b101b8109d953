// Seconds since midnight.
#include "console/time_of_day.h"

namespace quillmark::console {

float seconds_since_midnight(const platform::Clock& clock) {
  const platform::TimeOfDay time = clock.time_of_day();
  const long hundredths =
      ((time.hours * 60L + time.minutes) * 60L + time.seconds) * 100L + time.hundredths;
  // The quotient in double is close enough to the exact one that rounding it to float
  // gives the float nearest to the exact value.
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

}  // namespace quillmark::console
