// The closing key wait.
#include "console/closing_key_wait.h"

namespace quillmark::console {

void KeyboardClosingKeyWait::discard_typed_keys() {
  context_.keyboard.handler().discard_keys();
}

void KeyboardClosingKeyWait::wait_for_key() {
  // The condition is never true, so this wait runs to its deadline and typed keys cannot cut it
  // short.
  wait_for(
      context_, [](const platform::KeyboardSnapshot&) { return false; },
      context_.clock.now() + short_pause);
  discard_typed_keys();
  // The wait below has no deadline, so without a keyboard that reads keys it could last forever.
  if (!context_.keyboard.reads_keys()) return;
  platform::Cursor& cursor = context_.display.cursor();
  cursor.visible = true;
  cursor.shape = platform::CursorShape::user;
  wait_for(
      context_,
      [](const platform::KeyboardSnapshot& snapshot) {
        // A key that is waiting during a pause-key stop counts only once the stop is over.
        return snapshot.waiting_keys > 0 && !snapshot.stopped;
      },
      std::nullopt);
  context_.keyboard.handler().take_key();
  cursor.visible = false;
}

}  // namespace quillmark::console
