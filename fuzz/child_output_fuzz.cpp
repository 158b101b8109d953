// Fuzzes what becomes of a child program's output: on the screen through the console
// device, and in a redirected standard output through the host text sink. The first byte
// gives the size of the pieces it arrives in (1 to 16 bytes), the next two where the
// cursor starts; the rest is the output. Checks that the cursor stays on the screen and
// each byte does what it should there, that the text sink gives well-formed UTF-8 whose
// only controls are LF, CR, TAB, BS and BEL, each byte's glyph with CR LF as LF, and that
// neither depends on how the output is cut into pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "host/byte_stream.h"
#include "host/utf8.h"
#include "pc/console_device.h"
#include "pc/cp437.h"
#include "pc/display.h"
#include "pc/renderer.h"
#include "terminal/host_text_sink.h"

namespace quillmark::fuzz {
namespace {

using platform::Cursor;
using platform::Display;
using platform::screen_columns;
using platform::screen_rows;

// These five bytes pass through the text sink as themselves; other bytes below 0x20 must come out
// as their code page 437 glyphs. The same set is used to build the expected text and to judge the
// decoded one.
bool stays_control(std::uint8_t byte) {
  return byte == '\n' || byte == '\r' || byte == '\t' || byte == '\b' || byte == 0x07;
}

// Judges a single put() from the cursor and bell count on either side of it. The cases that return
// early store no character, so only the remaining bytes reach the cell check at the end.
void check_put(std::uint8_t byte, const Cursor& before, const Display& display, int bells_before,
               int bells_after) {
  const Cursor& after = display.cursor();
  require(after.row >= 1 && after.row <= screen_rows && after.column >= 1 &&
              after.column <= screen_columns,
          "the cursor stays on the screen");
  require((bells_after - bells_before) == (byte == 0x07 ? 1 : 0), "only BEL rings the bell");
  // Matters only where the cursor moves down: from the last row it stays there and the contents
  // move up instead.
  const bool scrolled_row = before.row == screen_rows;
  switch (byte) {
    case '\r':
      require(after.row == before.row && after.column == 1, "CR goes to column 1");
      return;
    case '\n':
      require(after.row == (scrolled_row ? screen_rows : before.row + 1) &&
                  after.column == before.column,
              "LF goes down a row, scrolling on the last");
      return;
    case '\b':
      require(after.row == before.row && after.column == std::max(1, before.column - 1),
              "BS goes back within the row");
      return;
    case 0x07:
      require(after == before, "BEL leaves the cursor where it is");
      return;
    case '\t':
      // Columns count from 1, so the stops are columns 1, 9, 17 and so on: (9 - 1) % 8 is 0.
      require((after.column - 1) % 8 == 0, "TAB stops at a multiple of 8");
      return;
    default:
      break;
  }
  const bool wrapped = before.column == screen_columns;
  // A byte put in the last column of the last row scrolls the screen, so by now it stands one row
  // higher than where it was written.
  const int row = wrapped && scrolled_row ? before.row - 1 : before.row;
  require(display.at(row, before.column).character == byte,
          "a byte is stored where the cursor stood");
  if (wrapped) {
    require(after.column == 1 && after.row == (scrolled_row ? screen_rows : before.row + 1),
            "a byte in the last column wraps to the next row");
  } else {
    require(after.row == before.row && after.column == before.column + 1,
            "a byte moves the cursor one column on");
  }
}

// The display and renderer are declared before the device because members are built in that order
// and the device's initializer takes both.
struct Screen {
  Display display;
  platform::NullRenderer renderer;
  platform::ConsoleDevice device{display, renderer};
};

// The bytewise screen is checked after every byte and then serves as the reference for a second
// screen fed in pieces. piece_bytes must not be 0, or the second loop would never advance.
void check_console(std::string_view output, std::size_t piece_bytes, const Cursor& start) {
  Screen bytewise;
  bytewise.display.cursor() = start;
  for (const char character : output) {
    const auto byte = static_cast<std::uint8_t>(character);
    // This has to be a copy: cursor() gives the live cursor, which put() moves.
    const Cursor before = bytewise.display.cursor();
    const int bells = bytewise.renderer.bells();
    bytewise.device.put(byte);
    check_put(byte, before, bytewise.display, bells, bytewise.renderer.bells());
  }
  Screen pieces;
  pieces.display.cursor() = start;
  // substr() shortens the last piece, so 10 bytes in pieces of 4 arrive as 4, 4 and 2.
  for (std::size_t at = 0; at < output.size(); at += piece_bytes)
    pieces.device.write(output.substr(at, piece_bytes));
  bool same = pieces.display.cursor() == bytewise.display.cursor() &&
              pieces.renderer.bells() == bytewise.renderer.bells();
  for (int row = 1; row <= screen_rows; ++row)
    same = same && pieces.display.row(row) == bytewise.display.row(row);
  require(same, "the screen does not depend on how the output is cut");
}

// A CR ending one piece may have its LF at the start of the next, so the sink must join them
// across writes. finish() comes after the last piece and before the text is read.
std::string through_text_sink(std::string_view output, std::size_t piece_bytes) {
  platform::MemorySink host;
  platform::HostTextSink sink(host);
  for (std::size_t at = 0; at < output.size(); at += piece_bytes)
    sink.write(output.substr(at, piece_bytes));
  sink.finish();
  return host.text();
}

void check_text_sink(std::string_view output, std::size_t piece_bytes) {
  const std::string text = through_text_sink(output, piece_bytes);
  // A piece size above the output's length puts everything in one write, the uncut case to compare
  // with.
  require(text == through_text_sink(output, output.size() + 1),
          "the text does not depend on how the output is cut");
  // Expected code points, one per byte except a CR directly before an LF. For example, A CR LF CR
  // gives A, LF, CR: the last CR has no LF after it and is kept.
  std::vector<char32_t> wanted;
  for (std::size_t at = 0; at < output.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(output[at]);
    if (byte == '\r' && at + 1 < output.size() && output[at + 1] == '\n') continue;
    wanted.push_back(stays_control(byte) ? byte : platform::cp437_glyph(byte));
  }
  std::size_t index = 0;
  // at counts UTF-8 bytes and index counts code points, so index is also the position in wanted.
  for (std::size_t at = 0; at < text.size(); ++index) {
    const auto length = static_cast<std::size_t>(
        platform::utf8_sequence_length(static_cast<std::uint8_t>(text[at])));
    require(length > 0 && length <= text.size() - at, "the text is whole UTF-8 sequences");
    const std::optional<char32_t> code = platform::utf8_decoded(text.substr(at, length));
    require(code.has_value(), "the text is well-formed UTF-8");
    // From 0x20 up, this rules out DEL and the C1 controls 0x80 to 0x9F, so 0x85 fails and 0xA0
    // passes.
    require(*code >= 0x20 ? *code != 0x7F && (*code < 0x80 || *code >= 0xA0)
                          : stays_control(static_cast<std::uint8_t>(*code)),
            "the text's only controls are LF, CR, TAB, BS and BEL");
    require(index < wanted.size() && *code == wanted[index],
            "every byte is its glyph or its control, CR LF an LF");
    at += length;
  }
  // The loop only shows that the text matches the start of wanted; equal counts rule out a text
  // that ends early.
  require(index == wanted.size(), "the text holds every byte of the output");
}

}  // namespace
}  // namespace quillmark::fuzz

// Inputs under three bytes lack the full header and are skipped; exactly three bytes test an empty
// output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  if (size < 3) return 0;
  // Only the low four bits count, so 0x00 gives 1 and 0x1F gives 16, never 0.
  const std::size_t piece_bytes = (data[0] & 0x0F) + 1;
  Cursor start;
  // The remainder plus 1 keeps the start on the screen, whose rows and columns begin at 1.
  start.row = data[1] % screen_rows + 1;
  start.column = data[2] % screen_columns + 1;
  const std::string_view output(reinterpret_cast<const char*>(data + 3), size - 3);
  check_console(output, piece_bytes, start);
  check_text_sink(output, piece_bytes);
  return 0;
}
