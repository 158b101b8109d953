// The keyboard as the program's flow uses it: the handler's flags and buffer, a timed
// wait on them, and the hand-over to outside programs. The terminal keyboard and the
// tests' fake keyboard are its two kinds.
#pragma once

#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/keyboard_control.h"
#include "platform/keyboard_handler.h"

namespace quillmark::platform {

class Keyboard : public KeyboardControl {
 public:
  using Condition = std::function<bool(const KeyboardSnapshot&)>;

  KeyboardHandler& handler() { return handler_; }
  const KeyboardHandler& handler() const { return handler_; }

  /// Waits until `done` holds or the clock reaches `deadline` (none: no time limit).
  /// Returns whether `done` holds. This is the only way the program's flow waits.
  virtual bool wait_until(const Condition& done, std::optional<Nanoseconds> deadline) = 0;
  /// False when there is no keyboard at all, so that nothing waits for a key in vain.
  virtual bool reads_keys() const = 0;

 protected:
  KeyboardHandler handler_;
};

}  // namespace quillmark::platform
