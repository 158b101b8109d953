// Hands the keyboard to an outside program and takes it back: while suspended, the
// program's keyboard handling reads nothing, so keys reach the child instead.
#pragma once

namespace quillmark::platform {

class KeyboardControl {
 public:
  virtual ~KeyboardControl() = default;
  /// Stops reading the terminal and gives its keyboard modes back, until resume().
  virtual void suspend() = 0;
  virtual void resume() = 0;
};

/// For runs without a keyboard to hand over.
class NoKeyboardControl final : public KeyboardControl {
 public:
  void suspend() override {}
  void resume() override {}
};

}  // namespace quillmark::platform
