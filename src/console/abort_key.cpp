// The abort key and the pause-key stop.
#include "console/abort_key.h"

namespace quillmark::console {

void arm_abort_key(KeyboardContext& context) {
  context.keyboard.handler().arm_abort_key();
}

void stop_for_pause_key(KeyboardContext& context) {
  // Returning here spares a caller that is not stopped the bell and flush that wait_for does
  // first.
  if (!context.keyboard.handler().snapshot().stopped) return;
  wait_for(
      context, [](const platform::KeyboardSnapshot& snapshot) { return !snapshot.stopped; },
      std::nullopt);
}

// The stop comes first, so an abort key caught while it lasts diverts the job here.
void attend_to_keyboard(KeyboardContext& context) {
  stop_for_pause_key(context);
  if (context.keyboard.handler().take_caught_abort()) throw AbortDiversion{};
}

}  // namespace quillmark::console
