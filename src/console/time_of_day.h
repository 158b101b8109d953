// The time of day as the program reads it: seconds since midnight in single precision.
#pragma once

#include "pc/clock.h"

namespace quillmark::console {

/// ((h*60 + m)*60 + s)*100 + c hundredths, divided by 100 and rounded to a float.
float seconds_since_midnight(const platform::Clock& clock);

}  // namespace quillmark::console
