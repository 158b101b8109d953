// Turns the bytes a terminal sends into key events: a pure decoder with an explicit
// state (the bytes of a sequence not yet complete and when it began), kept apart from
// reading the terminal so that it can be tested as a table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/key.h"

namespace quillmark::platform {

/// One thing found in the terminal's input: a key, or a terminal's answer to a query.
struct InputEvent {
  enum class Kind : std::uint8_t {
    key,
    keyboard_protocol_reply,  // CSI ? flags u: the terminal speaks the kitty keyboard protocol
    device_attributes_reply,  // CSI ? ... c: every terminal answers this; it ends a query
    paste,                    // text pasted between the bracketed paste markers
    direct_colour_reply,      // DCS 1 $ r ... m ST: the terminal kept a 24-bit colour it was given
    synchronized_output_reply,  // CSI ? 2026 ; 1 or 2 $ y: the terminal knows synchronized output
  };
  InputEvent(Kind event_kind = Kind::key, Key event_key = {}, std::string pasted_text = {})
      : kind(event_kind), key(event_key), pasted(std::move(pasted_text)) {}

  Kind kind;
  Key key;
  /// For a paste: its characters in code page 437, control bytes (CR, LF, Tab) as they
  /// came. A long paste may come as several events in a row.
  std::string pasted;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

/// Understands the legacy sequences of xterm, VTE, tmux and the Linux console with
/// their modifier parameters, control bytes, ESC as the Alt prefix, UTF-8 (mapped to
/// code page 437), CSI u and the kitty keyboard protocol with event types, and bracketed
/// paste (ESC [200~ text ESC [201~), whose text is one paste event and never keys.
class KeyDecoder {
 public:
  /// How long a lone ESC waits for the rest of a sequence before it counts as Esc.
  static constexpr std::chrono::nanoseconds escape_timeout = std::chrono::milliseconds(30);

  /// The events in `bytes`, which arrived at `now` (any monotonic time). A sequence cut
  /// off at the end waits for the next call.
  std::vector<InputEvent> feed(std::string_view bytes, std::chrono::nanoseconds now);
  /// Gives up waiting once the escape timeout has passed: a lone ESC becomes Esc, ESC [
  /// becomes Alt+[, the rest of a broken sequence is dropped.
  std::vector<InputEvent> flush(std::chrono::nanoseconds now);
  /// When flush() has something to do if no byte arrives before; nothing when no
  /// sequence is waiting. Inside a paste nothing times out: the terminal always ends it.
  std::optional<std::chrono::nanoseconds> deadline() const;

 private:
  void take_pasted(std::vector<InputEvent>& events);

  bool in_paste_ = false;
  std::string pending_;
  std::chrono::nanoseconds pending_since_{0};
};

}  // namespace quillmark::platform
