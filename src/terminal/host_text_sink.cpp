// Code page 437 with CR LF into UTF-8 with LF.
#include "terminal/host_text_sink.h"

#include <cstdint>
#include <string>

#include "pc/cp437.h"

namespace quillmark::platform {
namespace {

bool stays_control(unsigned char byte) {
  return byte == '\n' || byte == '\r' || byte == '\t' || byte == '\b' || byte == 0x07;
}

}  // namespace

// The held CR outlives the call, so a CR ending one write and an LF starting the next still become
// one LF. Call finish() after the last write, or a final CR is lost.
void HostTextSink::write(std::string_view bytes) {
  std::string converted;
  converted.reserve(bytes.size());
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (carriage_return_held_) {
      carriage_return_held_ = false;
      // CR CR LF writes the first CR and holds the second, which then merges with the LF.
      if (byte != '\n') converted += '\r';
    }
    if (byte == '\r') {
      carriage_return_held_ = true;
    } else if (stays_control(byte)) {
      converted += character;
    } else {
      converted += cp437_utf8(static_cast<std::uint8_t>(byte));
    }
  }
  if (!converted.empty()) host_.write(converted);
}

void HostTextSink::finish() {
  if (!carriage_return_held_) return;
  carriage_return_held_ = false;
  host_.write("\r");
}

}  // namespace quillmark::platform
