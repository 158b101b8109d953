// Tones.
#include "console/tone.h"

#include <algorithm>
#include <cmath>

#include "console/abort_key.h"
#include "core/failure.h"

namespace quillmark::console {
namespace {

// Checks a tone's duration, turns it into steps of 1/22 tick, and gives the speaker a frequency
// and an end time. Zero stops the speaker at once, without waiting for the sounding tone.
constexpr int steps_per_tick = 22;
// The longest a tone sounds, whatever its duration: about 112 seconds.
constexpr std::int64_t longest_tone_steps = std::int64_t{2048} * steps_per_tick;

}  // namespace

void tone(KeyboardContext& context, std::int16_t frequency_hz, float duration_ticks,
          std::source_location site) {
  // The sign bit also refuses -0.0, which would otherwise pass as zero; 65535.5 rounds to 65536
  // and is refused.
  const bool bad_duration = std::signbit(duration_ticks) || std::isnan(duration_ticks) ||
                            std::nearbyint(duration_ticks) >= 65536.0f;
  if (bad_duration) fatal_error(Failure::illegal_function_call, site);
  if (duration_ticks == 0.0f) {
    context.speaker.stop(context.clock.now());
    return;
  }
  const double steps = std::nearbyint(static_cast<double>(duration_ticks) * steps_per_tick);
  if (steps < 1.0) return;
  stop_for_pause_key(context);
  wait_for_tone_end(context);
  // Checked only after the waits, so a bad frequency fails once the earlier tone has ended.
  if (frequency_hz < 0 || (frequency_hz >= 1 && frequency_hz <= 36)) {
    fatal_error(Failure::illegal_function_call, site);
  }
  const std::int64_t sounding = std::min(static_cast<std::int64_t>(steps), longest_tone_steps);
  context.speaker.start(
      frequency_hz, context.clock.now() + platform::tick_parts_duration(sounding, steps_per_tick));
}

}  // namespace quillmark::console
