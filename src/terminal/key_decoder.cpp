// The terminal input decoder: byte framing here, the meaning of each sequence in
// key_sequences.cpp.
#include "terminal/key_decoder.h"

#include <algorithm>

#include "host/utf8.h"
#include "pc/cp437.h"
#include "terminal/key_sequences.h"

namespace quillmark::platform {
namespace {

// A sequence longer than this is garbage; it is dropped rather than waited on forever.
constexpr std::size_t longest_sequence = 64;
constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";

struct Parse {
  bool complete = false;
  std::size_t length = 0;  // bytes used when complete
  std::optional<InputEvent> event;
};

Parse incomplete() {
  return Parse{};
}
Parse used(std::size_t length, std::optional<InputEvent> event = std::nullopt) {
  return Parse{true, length, std::move(event)};
}
std::optional<InputEvent> key_event(const Key& key) {
  return InputEvent{InputEvent::Kind::key, key};
}

bool is_parameter(char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// ESC [ ...: parameters, intermediates, one final byte.
Parse parse_csi(std::string_view bytes) {
  if (bytes.size() < 3) return incomplete();
  if (bytes[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (bytes.size() < 4) return incomplete();
    return used(4, key_event(linux_console_function_key(bytes[3])));
  }
  std::size_t at = 2;
  while (at < bytes.size() && is_parameter(bytes[at])) ++at;
  while (at < bytes.size() && is_intermediate(bytes[at])) ++at;
  if (at >= bytes.size()) return incomplete();
  if (!is_final(bytes[at])) return used(at);  // broken: drop it, keep the byte that broke it
  const std::string_view parameters = bytes.substr(2, at - 2);
  return used(at + 1, csi_event(parameters, bytes[at]));
}

// ESC P ... ESC \\: a terminal's answer to a status request.
Parse parse_dcs(std::string_view bytes) {
  const std::size_t end = bytes.find("\x1b\\", 2);
  if (end == std::string_view::npos) return incomplete();
  return used(end + 2, dcs_event(bytes.substr(2, end - 2)));
}

Parse parse_utf8(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const auto length = static_cast<std::size_t>(utf8_sequence_length(lead));
  if (length == 0) return used(1);
  for (std::size_t i = 1; i < length && i < bytes.size(); ++i) {
    if ((static_cast<std::uint8_t>(bytes[i]) & 0xC0) != 0x80) return used(i);
  }
  if (bytes.size() < length) return incomplete();
  const std::optional<char32_t> code = utf8_decoded(bytes.substr(0, length));
  if (!code) return used(length);
  return used(length, key_event(character_key(*code)));
}

Parse parse_one(std::string_view bytes);

// ESC followed by something that is not a sequence: that key with Alt.
Parse parse_alt(std::string_view bytes) {
  Parse rest = parse_one(bytes.substr(1));
  if (!rest.complete) return rest;
  rest.length += 1;
  if (rest.event && rest.event->kind == InputEvent::Kind::key) {
    rest.event->key = with_modifiers(rest.event->key, Modifiers::alt);
  }
  return rest;
}

Parse parse_one(std::string_view bytes) {
  const char first = bytes[0];
  if (first == escape_byte) {
    if (bytes.size() < 2) return incomplete();
    if (bytes[1] == '[') return parse_csi(bytes);
    if (bytes[1] == 'O') {
      if (bytes.size() < 3) return incomplete();
      return used(3, key_event(ss3_key(bytes[2])));
    }
    if (bytes[1] == escape_byte) return used(1, key_event(keys::escape));
    // Alt+Shift+P, or the start of a terminal's answer (ESC P 0 or ESC P 1).
    if (bytes[1] == 'P') {
      if (bytes.size() < 3) return incomplete();
      if (bytes[2] == '0' || bytes[2] == '1') return parse_dcs(bytes);
    }
    return parse_alt(bytes);
  }
  const auto byte = static_cast<std::uint8_t>(first);
  if (byte == 0x7F) return used(1, key_event(keys::backspace));
  if (byte < 0x80) return used(1, key_event(key_for_character(byte)));
  return parse_utf8(bytes);
}

// How many bytes at the end of `bytes` may be the start of the paste's end marker.
std::size_t end_marker_prefix(std::string_view bytes) {
  for (std::size_t length = std::min(bytes.size(), paste_end.size() - 1); length > 0; --length) {
    if (paste_end.starts_with(bytes.substr(bytes.size() - length))) return length;
  }
  return 0;
}

// Pasted bytes as code page 437: ASCII as it is, control bytes included; UTF-8 mapped,
// characters without a code page 437 glyph and broken sequences dropped. Returns how many
// bytes were used: an unfinished sequence at the end waits unless `whole`.
std::size_t append_pasted(std::string_view bytes, bool whole, std::string& text) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead < 0x80) {
      text += bytes[at++];
      continue;
    }
    const auto length = static_cast<std::size_t>(utf8_sequence_length(lead));
    std::size_t good = 1;
    while (good < length && at + good < bytes.size() &&
           (static_cast<std::uint8_t>(bytes[at + good]) & 0xC0) == 0x80)
      ++good;
    if (length == 0 || (good < length && at + good < bytes.size())) {
      at += std::max<std::size_t>(good, 1);  // broken: dropped
      continue;
    }
    if (good < length) {
      if (!whole) break;  // the rest comes with the next bytes
      at += good;
      continue;
    }
    const std::optional<char32_t> code = utf8_decoded(bytes.substr(at, length));
    if (code) {
      if (const std::optional<std::uint8_t> character = cp437_from_unicode(*code))
        text += static_cast<char>(*character);
    }
    at += length;
  }
  return at;
}

}  // namespace

// Inside a paste: everything up to the end marker is text, given as far as it is known.
void KeyDecoder::take_pasted(std::vector<InputEvent>& events) {
  const std::size_t end = pending_.find(paste_end);
  const bool ends = end != std::string::npos;
  std::string_view content = std::string_view(pending_).substr(0, ends ? end : pending_.size());
  if (!ends) content.remove_suffix(end_marker_prefix(content));
  std::string text;
  const std::size_t used_bytes = append_pasted(content, ends, text);
  if (!text.empty()) {
    if (!events.empty() && events.back().kind == InputEvent::Kind::paste) {
      events.back().pasted += text;
    } else {
      events.push_back(InputEvent{InputEvent::Kind::paste, Key{}, std::move(text)});
    }
  }
  if (ends) {
    pending_.erase(0, end + paste_end.size());
    in_paste_ = false;
  } else {
    pending_.erase(0, used_bytes);
  }
}

std::vector<InputEvent> KeyDecoder::feed(std::string_view bytes, std::chrono::nanoseconds now) {
  std::vector<InputEvent> events = flush(now);
  const bool was_waiting = !pending_.empty();
  pending_ += bytes;
  bool consumed = false;
  while (!pending_.empty()) {
    if (in_paste_) {
      take_pasted(events);
      consumed = true;
      if (in_paste_) break;  // the rest of the paste comes with the next bytes
      continue;
    }
    if (pending_.starts_with(paste_start)) {
      pending_.erase(0, paste_start.size());
      in_paste_ = true;
      consumed = true;
      continue;
    }
    Parse parse = parse_one(pending_);
    if (!parse.complete) {
      if (pending_.size() <= longest_sequence) break;
      parse = used(pending_.size());
    }
    const bool means_something = parse.event && (parse.event->kind != InputEvent::Kind::key ||
                                                 parse.event->key.code != KeyCode::none);
    if (means_something) events.push_back(*parse.event);
    pending_.erase(0, parse.length);
    consumed = true;
  }
  if (!pending_.empty() && (consumed || !was_waiting)) pending_since_ = now;
  return events;
}

std::vector<InputEvent> KeyDecoder::flush(std::chrono::nanoseconds now) {
  std::vector<InputEvent> events;
  if (in_paste_ || pending_.empty() || now - pending_since_ < escape_timeout) return events;
  if (pending_ == "\x1b") {
    events.push_back(InputEvent{InputEvent::Kind::key, keys::escape});
  } else if (pending_ == "\x1b[") {
    events.push_back(InputEvent{InputEvent::Kind::key, typewriter_key('[', Modifiers::alt)});
  } else if (pending_ == "\x1bO") {
    events.push_back(
        InputEvent{InputEvent::Kind::key, typewriter_key('o', Modifiers::alt | Modifiers::shift)});
  } else if (pending_ == "\x1bP") {
    events.push_back(
        InputEvent{InputEvent::Kind::key, typewriter_key('p', Modifiers::alt | Modifiers::shift)});
  } else if (pending_[0] == escape_byte && pending_.size() > 1 && pending_[1] != '[' &&
             pending_[1] != 'O' && pending_[1] != 'P') {
    // ESC and the start of a character that never completed.
    events.push_back(InputEvent{InputEvent::Kind::key, keys::escape});
  }
  pending_.clear();
  return events;
}

std::optional<std::chrono::nanoseconds> KeyDecoder::deadline() const {
  if (in_paste_ || pending_.empty()) return std::nullopt;
  return pending_since_ + escape_timeout;
}

}  // namespace quillmark::platform
