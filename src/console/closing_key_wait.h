// The key wait before the program returns to the system, on the program's keyboard: the
// abort key and the pause key stay caught, so they do not end it.
#pragma once

#include "console/ending.h"
#include "console/keyboard_context.h"

namespace quillmark::console {

class KeyboardClosingKeyWait final : public ClosingKeyWait {
 public:
  /// The short pause before the key is awaited, in which typed keys are still discarded.
  static constexpr platform::Nanoseconds short_pause = std::chrono::milliseconds(50);

  explicit KeyboardClosingKeyWait(KeyboardContext& context) : context_(context) {}

  void discard_typed_keys() override;
  /// The short pause, every key typed so far discarded, then one key read without echo.
  void wait_for_key() override;

 private:
  KeyboardContext& context_;
};

}  // namespace quillmark::console
