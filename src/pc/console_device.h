// The DOS console device: how standard output and child programs write to the screen,
// byte by byte at the hardware cursor, as the PC's teletype output does.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/byte_stream.h"
#include "pc/display.h"
#include "pc/renderer.h"

namespace quillmark::platform {

/// Writes bytes into the Display at the hardware cursor. CR goes to column 1, LF moves
/// down (scrolling the whole screen on row 25), BS moves back within the row, BEL rings
/// the renderer's bell, TAB advances to the next multiple of 8. Every other byte is
/// stored with the attribute the cell already has, and a write past column 80 wraps.
class ConsoleDevice final : public ByteSink {
 public:
  ConsoleDevice(Display& display, Renderer& renderer) : display_(display), renderer_(renderer) {}

  void write(std::string_view bytes) override;
  void put(std::uint8_t byte);

 private:
  void line_feed();

  Display& display_;
  Renderer& renderer_;
};

}  // namespace quillmark::platform
