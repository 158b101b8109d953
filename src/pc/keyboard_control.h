// Hands the keyboard to an outside program and takes it back: while it is handed over,
// typed keys go to the child instead of the keyboard buffer, all but the armed abort key,
// which the program still catches.
#pragma once

#include <string_view>

namespace quillmark::platform {

class KeyboardControl {
 public:
  virtual ~KeyboardControl() = default;
  /// Hands the keys to the outside program until resume(), the keys typed ahead first.
  virtual void suspend() = 0;
  /// Takes them back. `unread_keys` are bytes passed on that the program never read, in
  /// the legacy encoding; they and any still on their way become typed keys again, in
  /// order.
  virtual void resume(std::string_view unread_keys) = 0;
};

/// For runs without a keyboard to hand over.
class NoKeyboardControl final : public KeyboardControl {
 public:
  void suspend() override {}
  void resume(std::string_view) override {}
};

}  // namespace quillmark::platform
