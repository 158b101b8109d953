// The controlling terminal (/dev/tty): the one place that owns its settings, so that
// every way out of the program, signals and crashes included, gives them back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_result.h"
#include "host/owned_descriptor.h"
#include "terminal/terminal_size.h"

namespace quillmark::platform {

/// The user's terminal. Opened once at start; restores its termios settings and sends
/// its closing sequences on every way out, normal or not.
class Terminal {
 public:
  /// Opens /dev/tty; nothing when there is no controlling terminal, or when it is one
  /// that cannot move its cursor (TERM=dumb): then nothing is drawn.
  static std::unique_ptr<Terminal> open();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int fd() const { return fd_.get(); }

  /// Writes all of `bytes` to the terminal; the error of the write that failed, if one did.
  HostResult<> write(std::string_view bytes) const;

  /// No echo, no line editing, no signals from Ctrl+C or Ctrl+Z, no flow control.
  void enter_raw_mode();

  /// Who owns a piece of the closing sequence.
  enum class ClosingPart { keyboard, screen };

  /// What must be sent to give the terminal back if the program ends at any moment:
  /// the keyboard's modes popped, then the screen's cursor shown and attributes reset.
  /// Kept where a signal handler can reach it.
  void set_closing_sequence(ClosingPart part, std::string_view bytes);

  /// Ends the closing sequence with a line end, so that the shell's prompt starts a line
  /// of its own wherever the picture left the cursor (with standard output redirected,
  /// text does not move it).
  void end_on_fresh_line();

  /// Sends the closing sequence and gives back the settings; later calls do nothing.
  void restore();

  /// True once since the last call when the terminal's size changed (SIGWINCH).
  static bool take_resize();
  /// Becomes readable when the size changes, so that a wait can wake for the repaint;
  /// -1 when there is none. Whoever waits on it drains it.
  int resize_fd() const;
  /// The size the terminal reports now; nothing when it reports none.
  std::optional<TerminalSize> size() const;

 private:
  explicit Terminal(OwnedDescriptor fd);
  OwnedDescriptor fd_;
};

}  // namespace quillmark::platform
