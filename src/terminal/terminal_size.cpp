// The start-up check of the terminal's size.
#include "terminal/terminal_size.h"

#include <unistd.h>

#include "host/byte_stream.h"
#include "pc/display.h"
#include "terminal/terminal.h"

namespace quillmark::platform {

// Refuses a terminal that cannot show the whole screen: too_small_message compares both dimensions
// and builds the line of text, and terminal_fits_screen asks the terminal for its size and sends
// that line to standard error. Both dimensions must be large enough, so 200x24 is refused and
// 80x25 passes.
std::optional<std::string> too_small_message(TerminalSize size) {
  if (size.columns >= screen_columns && size.rows >= screen_rows) return std::nullopt;
  return "quillmark: this terminal is " + std::to_string(size.columns) + "x" +
         std::to_string(size.rows) + "; QUILLMARK needs at least " +
         std::to_string(screen_columns) + "x" + std::to_string(screen_rows) + "\n";
}

bool terminal_fits_screen(const Terminal* terminal) {
  if (terminal == nullptr) return true;
  const std::optional<TerminalSize> size = terminal->size();
  if (!size) return true;
  const std::optional<std::string> message = too_small_message(*size);
  if (!message) return true;
  FileDescriptorSink(STDERR_FILENO).write(*message);
  return false;
}

}  // namespace quillmark::platform
