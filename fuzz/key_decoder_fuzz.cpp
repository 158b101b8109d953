// Fuzzes the terminal key decoder. The first byte says how the rest arrives: its low four
// bits the size of the pieces (1 to 16 bytes), its high four bits the time between them
// (0 to 60 ms, across the escape timeout); an odd second byte also flushes at every
// deadline. Checks that a deadline is never further than the timeout after the last byte,
// that a flush at the deadline leaves nothing waiting, that short input means the same
// however it is cut into pieces, and that plain ASCII gives one key a byte. The same
// input between bracketed paste markers is pasted text and nothing else, however the
// markers are cut.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "terminal/key_decoder.h"

namespace quillmark::fuzz {
namespace {

using platform::InputEvent;
using platform::KeyDecoder;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

/// The longest input that the decoder never gives up on before its end.
constexpr std::size_t longest_sequence_bytes = 64;

/// Feeds `bytes` in pieces at the times the control byte says, flushing at the deadlines
/// when asked, and checks the deadlines on the way.
std::vector<InputEvent> fed_with_time(std::string_view bytes, std::size_t piece_bytes,
                                      nanoseconds step, bool flush_at_deadlines) {
  KeyDecoder decoder;
  std::vector<InputEvent> events;
  nanoseconds now{0};
  auto append = [&events](const std::vector<InputEvent>& more) {
    events.insert(events.end(), more.begin(), more.end());
  };
  for (std::size_t start = 0; start < bytes.size(); start += piece_bytes) {
    append(decoder.feed(bytes.substr(start, piece_bytes), now));
    const std::optional<nanoseconds> deadline = decoder.deadline();
    if (deadline) {
      require(*deadline <= now + KeyDecoder::escape_timeout,
              "a sequence waits no longer than the escape timeout after its last byte");
      if (flush_at_deadlines) {
        now = *deadline;
        append(decoder.flush(now));
        require(!decoder.deadline(), "a flush at the deadline leaves nothing waiting");
      }
    }
    now += step;
  }
  append(decoder.flush(now + KeyDecoder::escape_timeout));
  require(!decoder.deadline(), "a flush after the timeout leaves nothing waiting");
  return events;
}

/// All of `bytes` at one moment, in pieces of `piece_bytes`, then a flush after the timeout.
std::vector<InputEvent> fed_at_once(std::string_view bytes, std::size_t piece_bytes) {
  return fed_with_time(bytes, piece_bytes, nanoseconds{0}, false);
}

/// Adjacent paste events joined: a paste may come in pieces, and means the same.
std::vector<InputEvent> joined_pastes(const std::vector<InputEvent>& events) {
  std::vector<InputEvent> joined;
  for (const InputEvent& event : events) {
    if (event.kind == InputEvent::Kind::paste && !joined.empty() &&
        joined.back().kind == InputEvent::Kind::paste) {
      joined.back().pasted += event.pasted;
    } else {
      joined.push_back(event);
    }
  }
  return joined;
}

/// `bytes` pasted: without the end marker inside it, between the two markers.
void check_pasted(std::string_view bytes, std::size_t piece_bytes, nanoseconds step) {
  constexpr std::string_view end_marker = "\x1b[201~";
  std::string content(bytes);
  for (std::size_t at = content.find(end_marker); at != std::string::npos;
       at = content.find(end_marker))
    content.erase(at, end_marker.size());
  const std::string pasted = "\x1b[200~" + content + std::string(end_marker);
  // Time passes between the pieces only once the start marker is whole.
  const std::size_t start_marker_bytes = 6;
  KeyDecoder decoder;
  std::vector<InputEvent> events;
  nanoseconds now{0};
  for (std::size_t start = 0; start < pasted.size(); start += piece_bytes) {
    const std::vector<InputEvent> more =
        decoder.feed(std::string_view(pasted).substr(start, piece_bytes), now);
    events.insert(events.end(), more.begin(), more.end());
    if (start + piece_bytes >= start_marker_bytes) now += step;
  }
  require(!decoder.deadline(), "a finished paste leaves nothing waiting");
  const std::vector<InputEvent> joined = joined_pastes(events);
  require(joined.size() <= 1, "pasted bytes give one paste and no keys");
  const std::string text = joined.empty() ? std::string() : joined[0].pasted;
  require(joined.empty() || (joined[0].kind == InputEvent::Kind::paste && !text.empty()),
          "a paste event holds text");
  const bool ascii = std::all_of(content.begin(), content.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (ascii) require(text == content, "pasted ASCII is the paste's text byte for byte");
  require(text.size() <= content.size(), "a paste gives no more characters than bytes");
}

void check_plain_ascii(std::string_view bytes, const std::vector<InputEvent>& events) {
  const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char byte) {
    return static_cast<unsigned char>(byte) < 0x80 && byte != '\x1b';
  });
  if (!plain) return;
  require(events.size() == bytes.size(), "plain ASCII without ESC gives one key a byte");
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte < 0x20 || byte > 0x7E) continue;
    require(events[index].kind == InputEvent::Kind::key &&
                events[index].key.character == std::optional<std::uint8_t>(byte),
            "a printable ASCII byte is the key that types it");
  }
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  if (size < 2) return 0;
  const std::size_t piece_bytes = (data[0] & 0x0F) + 1u;
  const milliseconds step(4 * (data[0] >> 4));
  const bool flush_at_deadlines = (data[1] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  static_cast<void>(fed_with_time(bytes, piece_bytes, step, flush_at_deadlines));

  const std::vector<InputEvent> whole = fed_at_once(bytes, bytes.size() + 1);
  check_plain_ascii(bytes, whole);
  if (bytes.size() <= longest_sequence_bytes) {
    require(joined_pastes(fed_at_once(bytes, piece_bytes)) == joined_pastes(whole),
            "input that arrives at one moment means the same however it is cut into pieces");
  }
  check_pasted(bytes, piece_bytes, step);
  return 0;
}
