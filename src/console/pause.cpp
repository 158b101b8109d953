// Pauses counted in clock ticks.
#include "console/pause.h"

namespace quillmark::console {

std::optional<std::int64_t> pause_ticks(std::int32_t seconds) {
  if (seconds < 1 || seconds > 131071) return std::nullopt;
  // 18 ticks a second plus a fifth of a tick, rounded; a fifth never falls on a half.
  return std::int64_t{18} * seconds + (seconds + 2) / 5;
}

void pause_seconds(KeyboardContext& context, std::int32_t seconds) {
  const std::uint64_t key_downs_before = context.keyboard.handler().snapshot().key_downs;
  std::optional<platform::Nanoseconds> deadline;
  if (const std::optional<std::int64_t> ticks = pause_ticks(seconds)) {
    // Counted in whole ticks from the one running now, so the first may come at once.
    deadline = platform::time_of_tick(platform::ticks_at(context.clock.now()) + *ticks);
  }
  wait_for(
      context,
      [key_downs_before](const platform::KeyboardSnapshot& snapshot) {
        return snapshot.key_downs != key_downs_before;
      },
      deadline);
}

}  // namespace quillmark::console
