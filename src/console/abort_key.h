// The abort key F10, which sends the job to its finish sequence at the next step
// boundary, and the pause key's stop, which the same boundaries carry out.
#pragma once

#include "console/abort_poll.h"
#include "console/keyboard_context.h"

namespace quillmark::console {

/// Thrown by poll_abort_key when the caught abort key diverts the job. Only the job's top
/// level catches it and goes to the finish sequence; deliberately not a std::exception,
/// so that no handler for ordinary errors can swallow it.
struct AbortDiversion {};

/// Makes F10 the abort key: from now on a press is caught and never reaches the buffer.
void arm_abort_key(KeyboardContext& context);

/// The slow part of poll_abort_key: the pause-key stop, then the diversion.
void attend_to_keyboard(KeyboardContext& context);

/// A step boundary. Costs one flag test when no key was caught; otherwise carries out a
/// pause-key stop and, when the abort key was caught, throws AbortDiversion once.
inline void poll_abort_key(KeyboardContext& context) {
  if (context.keyboard.handler().needs_attention()) [[unlikely]]
    attend_to_keyboard(context);
}

/// Stops until the key that ends a pause-key stop, if one is in effect.
void stop_for_pause_key(KeyboardContext& context);

/// The abort poll on the program's keyboard.
class KeyboardAbortPoll final : public AbortPoll {
 public:
  explicit KeyboardAbortPoll(KeyboardContext& context) : context_(context) {}
  void arm_abort_key() override { console::arm_abort_key(context_); }
  void poll_abort_key() override { console::poll_abort_key(context_); }

 private:
  KeyboardContext& context_;
};

}  // namespace quillmark::console
