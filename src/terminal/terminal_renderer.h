// Shows the Display on the user's terminal: CP437 glyphs in UTF-8, explicit colours,
// and only the cells that changed since the last frame, in one write per flush.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "pc/renderer.h"
#include "terminal/colour_mode.h"
#include "terminal/terminal.h"

namespace quillmark::platform {

/// Whether a frame rings the terminal's bell.
enum class Bell { silent, ring };

/// Whether a frame is sent inside synchronized output (private mode 2026), so that the
/// terminal shows it whole: only where the terminal said it knows the mode, since others
/// may log every frame as an unknown sequence.
enum class FrameSync : std::uint8_t { none, synchronized };

/// The escape sequences of one frame: pure, so the diff can be tested without a terminal.
class FrameEncoder {
 public:
  /// The bytes that bring a terminal showing the previous frame up to `display`.
  /// The first frame, and the first after `forget()`, sends every cell.
  std::string encode(const Display& display, Bell bell);
  /// Forgets what the terminal shows (after a resize, or when a child program wrote to it).
  void forget() { known_ = false; }
  /// The terminal's size: nothing is sent past its edges, and on a larger one a full
  /// repaint also clears what lies beside and below the picture. 80x25 until told.
  void set_terminal_size(TerminalSize size) { size_ = size; }
  /// How colours are sent from the next frame on, which repaints everything.
  void set_colour_mode(ColourMode mode) {
    colour_mode_ = mode;
    forget();
  }
  void set_frame_sync(FrameSync sync) { sync_ = sync; }
  FrameSync frame_sync() const { return sync_; }

 private:
  std::array<std::array<Cell, screen_columns>, screen_rows> shown_{};
  std::optional<Cursor> shown_cursor_;
  bool known_ = false;
  // The very first frame first pushes the terminal's visible lines into its scrollback.
  bool first_frame_ = true;
  TerminalSize size_{screen_columns, screen_rows};
  ColourMode colour_mode_ = ColourMode::sixteen;
  FrameSync sync_ = FrameSync::none;
};

class TerminalRenderer final : public Renderer {
 public:
  explicit TerminalRenderer(Terminal& terminal);
  void flush(const Display& display) override;
  void bell() override { pending_bell_ = Bell::ring; }
  void restore(const Display& display) override;
  void set_colour_mode(ColourMode mode) { encoder_.set_colour_mode(mode); }
  void set_frame_sync(FrameSync sync) { encoder_.set_frame_sync(sync); }

 private:
  Terminal& terminal_;
  FrameEncoder encoder_;
  Bell pending_bell_ = Bell::silent;
  bool restored_ = false;
  bool frame_open_ = false;  // a synchronized frame's write failed part way: the mode is on
};

}  // namespace quillmark::platform
