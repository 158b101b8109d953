// The keyboard as the program's flow uses it: the handler's flags and buffer, a timed
// wait on them, and the hand-over to outside programs. The terminal keyboard and the
// tests' fake keyboard are its two kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pc/clock.h"
#include "pc/keyboard_control.h"
#include "pc/keyboard_handler.h"

namespace quillmark::platform {

/// Whether the terminal marks pasted text (bracketed paste), so that a paste reaches line
/// input whole instead of as keys that overrun the 15-key buffer.
enum class PasteMode : std::uint8_t { off, bracketed };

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
  /// Bracketed paste is on while a line is read and off at every other time; the way
  /// out of the program turns it off too.
  virtual void set_paste_mode(PasteMode mode) = 0;

 protected:
  KeyboardHandler handler_;
};

}  // namespace quillmark::platform
