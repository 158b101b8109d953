// Pauses of whole seconds that a key going down cuts short.
#pragma once

#include <cstdint>
#include <optional>

#include "console/keyboard_context.h"
#include "console/pauses.h"

namespace quillmark::console {

/// The length of a pause of `seconds` in clock ticks: 18.2 a second rounded to a whole
/// tick; none (no time limit) for 0, negative and 131072 seconds or more.
std::optional<std::int64_t> pause_ticks(std::int32_t seconds);

/// Waits the ticks of `seconds` counted from the call, or until a key goes down
/// (modifiers and the abort key included; keys already waiting do not count). The key
/// that ends the pause is not taken: it stays in the buffer, or is caught as usual.
void pause_seconds(KeyboardContext& context, std::int32_t seconds);

/// The pauses on the program's keyboard and clock.
class KeyboardPauses final : public Pauses {
 public:
  explicit KeyboardPauses(KeyboardContext& context) : context_(context) {}
  void pause_seconds(std::int32_t seconds) override { console::pause_seconds(context_, seconds); }

 private:
  KeyboardContext& context_;
};

}  // namespace quillmark::console
