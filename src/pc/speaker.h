// The PC speaker as this host has it: there is no sound device, so a tone is silent and
// only occupies its time; the next tone waits for it to end.
#pragma once

#include <optional>

#include "pc/clock.h"

namespace quillmark::platform {

class Speaker {
 public:
  /// Starts a tone of `frequency_hz` (0: far above hearing) that sounds until `until`.
  void start(int frequency_hz, Nanoseconds until) {
    frequency_hz_ = frequency_hz;
    until_ = until;
  }
  /// Switches the speaker off at `now`.
  void stop(Nanoseconds now) {
    if (until_ > now) until_ = now;
  }
  /// When the last tone ends (or ended).
  Nanoseconds sounding_until() const { return until_; }
  int frequency_hz() const { return frequency_hz_; }

 private:
  int frequency_hz_ = 0;
  Nanoseconds until_{0};
};

}  // namespace quillmark::platform
