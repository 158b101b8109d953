// The start-up refusal of a terminal too small for the 80x25 screen.
#include "terminal/terminal_size.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

TEST(TerminalSize, SmallerThanTheScreenIsRefusedWithItsSize) {
  const std::pair<TerminalSize, std::optional<std::string>> cases[] = {
      {{60, 20}, "quillmark: this terminal is 60x20; QUILLMARK needs at least 80x25\n"},
      {{79, 40}, "quillmark: this terminal is 79x40; QUILLMARK needs at least 80x25\n"},
      {{200, 24}, "quillmark: this terminal is 200x24; QUILLMARK needs at least 80x25\n"},
      {{80, 25}, std::nullopt},
      {{120, 40}, std::nullopt},
  };
  for (const auto& [size, message] : cases)
    EXPECT_EQ(too_small_message(size), message) << size.columns << "x" << size.rows;
  EXPECT_TRUE(terminal_fits_screen(nullptr));  // no terminal: nothing drawn, nothing refused
}

}  // namespace
}  // namespace quillmark::platform
