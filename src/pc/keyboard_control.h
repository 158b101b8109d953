// Hands the keyboard to an outside program and takes it back: while it is handed over,
// typed keys go to the child instead of the keyboard buffer, all but the armed abort key,
// which the program still catches.
#pragma once

namespace quillmark::platform {

class KeyboardControl {
 public:
  virtual ~KeyboardControl() = default;
  /// Hands the keys to the outside program until resume().
  virtual void suspend() = 0;
  /// Takes them back.
  virtual void resume() = 0;
};

/// For runs without a keyboard to hand over.
class NoKeyboardControl final : public KeyboardControl {
 public:
  void suspend() override {}
  void resume() override {}
};

}  // namespace quillmark::platform
