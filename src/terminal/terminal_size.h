// The size of the user's terminal in character cells, and the start-up check that it can
// show the whole 80x25 screen: a smaller one is refused before anything is drawn.
#pragma once

#include <optional>
#include <string>

namespace quillmark::platform {

class Terminal;

/// Columns and rows of a terminal.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

/// The line for standard error when `size` cannot show the 80x25 screen; nothing when it can.
std::optional<std::string> too_small_message(TerminalSize size);

/// False, after telling standard error why, when `terminal` is smaller than the screen.
/// No terminal, or one that reports no size, has nothing to refuse.
bool terminal_fits_screen(const Terminal* terminal);

}  // namespace quillmark::platform
