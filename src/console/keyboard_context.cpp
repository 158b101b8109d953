// The flow's wait and the bell.
#include "console/keyboard_context.h"

namespace quillmark::console {
namespace {

void ring_for_dropped_keys(KeyboardContext& context) {
  const int dropped = context.keyboard.handler().take_dropped_keys();
  for (int beep_number = 0; beep_number < dropped; ++beep_number) context.renderer.bell();
  if (dropped > 0) context.renderer.flush(context.display);
}

}  // namespace

bool wait_for(KeyboardContext& context, const platform::Keyboard::Condition& done,
              std::optional<platform::Nanoseconds> deadline) {
  for (;;) {
    ring_for_dropped_keys(context);
    context.renderer.flush(context.display);
    // Nobody watches a run without a terminal: its timed waits pass at once on its clock.
    if (deadline && !done(context.keyboard.handler().snapshot()) &&
        context.clock.skip_to(*deadline))
      return done(context.keyboard.handler().snapshot());
    // A resize wakes the wait too, so that the screen is shown again at its new size.
    const std::uint64_t resizes = context.keyboard.handler().snapshot().resizes;
    const bool ready = context.keyboard.wait_until(
        [&](const platform::KeyboardSnapshot& snapshot) {
          return done(snapshot) || snapshot.dropped_keys > 0 || snapshot.resizes != resizes;
        },
        deadline);
    if (!ready) {
      ring_for_dropped_keys(context);
      return false;
    }
    if (done(context.keyboard.handler().snapshot())) {
      ring_for_dropped_keys(context);
      return true;
    }
  }
}

void wait_for_next_tick(KeyboardContext& context) {
  const platform::Nanoseconds next =
      platform::time_of_tick(platform::ticks_at(context.clock.now()) + 1);
  wait_for(
      context, [](const platform::KeyboardSnapshot&) { return false; }, next);
}

void wait_for_tone_end(KeyboardContext& context) {
  const platform::Nanoseconds end = context.speaker.sounding_until();
  if (end <= context.clock.now()) return;
  wait_for(
      context, [](const platform::KeyboardSnapshot&) { return false; }, end);
}

void beep(KeyboardContext& context) {
  wait_for_tone_end(context);
  context.renderer.bell();
}

}  // namespace quillmark::console
