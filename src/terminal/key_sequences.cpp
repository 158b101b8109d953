// The key sequences of xterm, VTE, tmux, the Linux console and the kitty protocol.
#include "terminal/key_sequences.h"

#include <array>
#include <utility>
#include <vector>

#include "host/utf8.h"
#include "pc/cp437.h"

namespace quillmark::platform {
namespace {

// One parameter of a CSI sequence with its ':'-separated parts; -1 for an empty part.
using Parameter = std::vector<long>;

// The result has at least one parameter and each parameter at least one part, even for empty text,
// so front() on a parameter is valid. "5;2:3" becomes {5}, {2, 3} and "1;;3" becomes {1}, {-1},
// {3}.
std::vector<Parameter> split_parameters(std::string_view text) {
  std::vector<Parameter> parameters(1);
  long value = -1;
  auto finish_part = [&] {
    parameters.back().push_back(value);
    value = -1;
  };
  // A byte that is neither a digit nor a separator is skipped without ending the number.
  for (const char byte : text) {
    if (byte >= '0' && byte <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (byte - '0');
      // Capping after each digit at the highest Unicode code point keeps a long run of digits from
      // overflowing, even where long has 32 bits.
      if (value > 0x10FFFF) value = 0x10FFFF;
    } else if (byte == ':') {
      finish_part();
    } else if (byte == ';') {
      finish_part();
      parameters.emplace_back();
    }
  }
  // The last part has no separator after it to close it.
  finish_part();
  return parameters;
}

// A missing parameter, a missing part and an empty part all give the fallback; an explicit 0 is
// returned as 0.
long part(const std::vector<Parameter>& parameters, std::size_t index, std::size_t sub,
          long fallback) {
  if (index >= parameters.size() || sub >= parameters[index].size()) return fallback;
  const long value = parameters[index][sub];
  return value < 0 ? fallback : value;
}

// The xterm modifier parameter: 1 + bits (1 Shift, 2 Alt, 4 Ctrl; higher bits ignored).
Modifiers modifiers_from(long parameter) {
  // A parameter of 6 gives bits 5, Shift and Ctrl; 0 and 1 give no modifiers. The cast relies on
  // Modifiers using these same bit values.
  const long bits = parameter > 1 ? parameter - 1 : 0;
  return static_cast<Modifiers>(bits & 0x7);
}

// Any type other than 2 or 3 counts as a press, so terminals that send no event type need no
// special case.
KeyAction action_from(long event_type) {
  if (event_type == 2) return KeyAction::repeat;
  if (event_type == 3) return KeyAction::release;
  return KeyAction::press;
}

// Shared by the CSI and SS3 forms, so ESC O P and ESC [ P both give F1.
KeyCode letter_final_code(char final_byte) {
  switch (final_byte) {
    case 'A':
      return KeyCode::up;
    case 'B':
      return KeyCode::down;
    case 'C':
      return KeyCode::right;
    case 'D':
      return KeyCode::left;
    case 'H':
      return KeyCode::home;
    case 'F':
      return KeyCode::end;
    case 'P':
      return KeyCode::f1;
    case 'Q':
      return KeyCode::f2;
    case 'R':
      return KeyCode::f3;
    case 'S':
      return KeyCode::f4;
    default:
      return KeyCode::none;
  }
}

// CSI n ~, with the Linux console's Shift+F3 to Shift+F10 (25 to 34).
std::pair<KeyCode, Modifiers> tilde_code(long number) {
  constexpr std::array<std::pair<long, KeyCode>, 20> table{{
      {1, KeyCode::home},    {2, KeyCode::insert},    {3, KeyCode::del},  {4, KeyCode::end},
      {5, KeyCode::page_up}, {6, KeyCode::page_down}, {7, KeyCode::home}, {8, KeyCode::end},
      {11, KeyCode::f1},     {12, KeyCode::f2},       {13, KeyCode::f3},  {14, KeyCode::f4},
      {15, KeyCode::f5},     {17, KeyCode::f6},       {18, KeyCode::f7},  {19, KeyCode::f8},
      {20, KeyCode::f9},     {21, KeyCode::f10},      {23, KeyCode::f11}, {24, KeyCode::f12},
  }};
  constexpr std::array<std::pair<long, KeyCode>, 8> linux_shifted{{
      {25, KeyCode::f3},
      {26, KeyCode::f4},
      {28, KeyCode::f5},
      {29, KeyCode::f6},
      {31, KeyCode::f7},
      {32, KeyCode::f8},
      {33, KeyCode::f9},
      {34, KeyCode::f10},
  }};
  // No number stands in both tables, so the order of the two searches does not matter. Numbers in
  // neither, such as 16 or 22, give no key.
  for (const auto& [code_number, code] : linux_shifted) {
    if (code_number == number) return {code, Modifiers::shift};
  }
  for (const auto& [code_number, code] : table) {
    if (code_number == number) return {code, Modifiers::none};
  }
  return {KeyCode::none, Modifiers::none};
}

// The kitty protocol's codes for keys that give no text, and the keypad.
struct KittyCode {
  long number;
  KeyCode code;
  char32_t typewriter;  // for keypad keys that type a character
};
// Left and right modifier keys share one code, as 57441 and 57447 do for Shift. Keep the array
// size equal to the number of entries: a larger size would add zeroed entries that match an empty
// code, which arrives as 0.
constexpr std::array<KittyCode, 44> kitty_codes{{
    {8, KeyCode::backspace, 0},        {9, KeyCode::tab, 0},
    {13, KeyCode::enter, 0},           {27, KeyCode::escape, 0},
    {127, KeyCode::backspace, 0},      {57358, KeyCode::caps_lock, 0},
    {57359, KeyCode::scroll_lock, 0},  {57360, KeyCode::num_lock, 0},
    {57362, KeyCode::pause, 0},        {57441, KeyCode::shift, 0},
    {57447, KeyCode::shift, 0},        {57442, KeyCode::ctrl, 0},
    {57448, KeyCode::ctrl, 0},         {57443, KeyCode::alt, 0},
    {57449, KeyCode::alt, 0},          {57453, KeyCode::alt, 0},
    {57399, KeyCode::typewriter, '0'}, {57400, KeyCode::typewriter, '1'},
    {57401, KeyCode::typewriter, '2'}, {57402, KeyCode::typewriter, '3'},
    {57403, KeyCode::typewriter, '4'}, {57404, KeyCode::typewriter, '5'},
    {57405, KeyCode::typewriter, '6'}, {57406, KeyCode::typewriter, '7'},
    {57407, KeyCode::typewriter, '8'}, {57408, KeyCode::typewriter, '9'},
    {57409, KeyCode::typewriter, '.'}, {57410, KeyCode::typewriter, '/'},
    {57411, KeyCode::typewriter, '*'}, {57412, KeyCode::typewriter, '-'},
    {57413, KeyCode::typewriter, '+'}, {57414, KeyCode::enter, 0},
    {57415, KeyCode::typewriter, '='}, {57416, KeyCode::typewriter, ','},
    {57417, KeyCode::left, 0},         {57418, KeyCode::right, 0},
    {57419, KeyCode::up, 0},           {57420, KeyCode::down, 0},
    {57421, KeyCode::page_up, 0},      {57422, KeyCode::page_down, 0},
    {57423, KeyCode::home, 0},         {57424, KeyCode::end, 0},
    {57425, KeyCode::insert, 0},       {57426, KeyCode::del, 0},
}};

// CSI code[:shifted] ; modifiers[:event] ; text u, and xterm's CSI 27 ; modifiers ; code ~.
std::optional<InputEvent> unicode_key_event(long number, long shifted, Modifiers modifiers,
                                            KeyAction action, long text) {
  auto event = [](const Key& key) { return InputEvent{InputEvent::Kind::key, key}; };
  // This search must come before the range test below, which would reject 8, 9, 13, 27 and the
  // keypad codes.
  for (const KittyCode& entry : kitty_codes) {
    if (entry.number != number) continue;
    if (entry.code == KeyCode::typewriter) {
      return event(typewriter_key(entry.typewriter, modifiers, action));
    }
    return event(special_key(entry.code, modifiers, action));
  }
  // The upper range is Unicode's private use area, where the protocol puts its function keys. A
  // missing code arrives as 0 and also stops here.
  if (number < 32 || (number >= 57344 && number <= 63743)) return std::nullopt;  // F13 and on
  char32_t base = static_cast<char32_t>(number);
  // Keys are based on the unshifted letter, so a capital is lowered and its Shift made explicit:
  // CSI 27;5;65~ becomes Ctrl+Shift with base 'a'.
  if (base >= 'A' && base <= 'Z') {
    base = base - 'A' + 'a';
    modifiers = modifiers | Modifiers::shift;
  }
  Key key = typewriter_key(base, modifiers, action);
  // With Ctrl or Alt held, the character stays as typewriter_key set it.
  const bool plain = !has(modifiers, Modifiers::ctrl) && !has(modifiers, Modifiers::alt);
  // What the terminal reports replaces the character typewriter_key set, the text first and the
  // shifted code as second choice. CSI 97:65;2u has base 'a' and character 'A'.
  if (plain && text > 0) {
    key.character = cp437_from_unicode(static_cast<char32_t>(text));
  } else if (plain && shifted > 0 && has(modifiers, Modifiers::shift)) {
    key.character = cp437_from_unicode(static_cast<char32_t>(shifted));
  }
  return event(key);
}

}  // namespace

Key linux_console_function_key(char final_byte) {
  if (final_byte >= 'A' && final_byte <= 'E') {
    // This needs F1 to F5 to be consecutive in KeyCode: 'C' is two past F1, so F3.
    return special_key(static_cast<KeyCode>(static_cast<int>(KeyCode::f1) + (final_byte - 'A')));
  }
  return Key{};
}

Key ss3_key(char final_byte) {
  if (final_byte == 'M') return keys::enter;
  // The keypad digits follow in order from 'p' for 0, so 's' is 3.
  if (final_byte >= 'p' && final_byte <= 'y') return typewriter_key(U'0' + (final_byte - 'p'));
  constexpr std::string_view keypad_symbols = "*+,-./";  // j to o
  if (final_byte >= 'j' && final_byte <= 'o') {
    // 'm' is three past 'j' and picks '-'.
    return typewriter_key(static_cast<unsigned char>(keypad_symbols[final_byte - 'j']));
  }
  const KeyCode code = letter_final_code(final_byte);
  return code == KeyCode::none ? Key{} : special_key(code);
}

// The parameters are all the bytes between ESC [ and the final byte, intermediates included.
// Returning nothing still uses up the sequence: the decoder drops its bytes without making a key.
std::optional<InputEvent> csi_event(std::string_view parameters, char final_byte) {
  // Replies are settled before any key is looked for, since a reply ending in 'u' would otherwise
  // be read as a key code.
  if (!parameters.empty() && parameters[0] == '?') {
    if (final_byte == 'u') return InputEvent{InputEvent::Kind::keyboard_protocol_reply, {}};
    if (final_byte == 'c') return InputEvent{InputEvent::Kind::device_attributes_reply, {}};
    // DECRQM's answer, CSI ? mode ; state $ y: for synchronized output (2026) a terminal
    // knows the mode when it is set (1) or reset (2); 0 is unknown, 3 and 4 permanent.
    if (final_byte == 'y' && parameters.ends_with('$')) {
      // Takes off the leading '?' and the trailing '$', so "?2026;2$" is split as "2026;2". Both
      // are known to be there, so the length cannot go below zero.
      const std::vector<Parameter> split =
          split_parameters(parameters.substr(1, parameters.size() - 2));
      const long state = part(split, 1, 0, 0);
      if (part(split, 0, 0, 0) == 2026 && (state == 1 || state == 2))
        return InputEvent{InputEvent::Kind::synchronized_output_reply, {}};
    }
    return std::nullopt;
  }
  // A leading '<', '=' or '>' marks a private sequence, and a byte below '0' is an intermediate;
  // neither is a key.
  if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) return std::nullopt;
  const std::vector<Parameter> split = split_parameters(parameters);
  // Modifiers and event type share the second parameter: CSI 1;5:3A is the release of Ctrl+Up.
  // Both default to 1, so a bare CSI A is a plain press.
  const Modifiers modifiers = modifiers_from(part(split, 1, 0, 1));
  const KeyAction action = action_from(part(split, 1, 1, 1));
  auto event = [](const Key& key) -> std::optional<InputEvent> {
    if (key.code == KeyCode::none) return std::nullopt;
    return InputEvent{InputEvent::Kind::key, key};
  };
  switch (final_byte) {
    case 'u':
      return unicode_key_event(part(split, 0, 0, 0), part(split, 0, 1, 0), modifiers, action,
                               part(split, 2, 0, 0));
    case 'Z':
      // CSI Z means Shift+Tab by itself, so Shift is added even when no modifier parameter came.
      return event(special_key(KeyCode::tab, modifiers | Modifiers::shift, action));
    case '~': {
      const long number = part(split, 0, 0, 0);
      // In this xterm form the key code is the third parameter, after the modifiers: CSI 27;5;97~
      // is Ctrl+A.
      if (number == 27) {
        return unicode_key_event(part(split, 2, 0, 0), 0, modifiers, action, 0);
      }
      const auto [code, added] = tilde_code(number);
      if (code == KeyCode::none) return std::nullopt;
      // Joins the Shift implied by the number with those sent, so CSI 25~ is Shift+F3.
      return event(special_key(code, modifiers | added, action));
    }
    default: {
      // The first parameter is not looked at here: CSI P is F1 and CSI 1;2P is Shift+F1.
      const KeyCode code = letter_final_code(final_byte);
      if (code == KeyCode::none) return std::nullopt;
      return event(special_key(code, modifiers, action));
    }
  }
}

std::optional<InputEvent> dcs_event(std::string_view body) {
  // The answer to DECRQSS for SGR, asked right after a background of red 1, green 2, blue
  // 3 was set: a terminal that shows 24-bit colour reports that colour back (as
  // 48:2::1:2:3, 48:2:1:2:3 or 48;2;1;2;3); one that does not reports what it made of it.
  if (!body.starts_with("1$r") || !body.ends_with("m")) return std::nullopt;
  // Drops the three bytes "1$r" and the final 'm', four in all; the test above ensures they are
  // there.
  const std::vector<Parameter> parameters = split_parameters(body.substr(3, body.size() - 4));
  // The colour is read from the end because the colon form may have an extra part before it:
  // 48:2::1:2:3 splits into six parts, 48:2:1:2:3 into five. The count test comes first and keeps
  // the indexes in range.
  auto shows = [](const std::vector<long>& values) {
    const std::size_t count = values.size();
    return count >= 5 && values[0] == 48 && values[1] == 2 && values[count - 3] == 1 &&
           values[count - 2] == 2 && values[count - 1] == 3;
  };
  // Each position is tried as a start, because other attributes may come first: in "0;48;2;1;2;3"
  // the match begins at index 1.
  for (std::size_t index = 0; index < parameters.size(); ++index) {
    if (shows(parameters[index])) return InputEvent{InputEvent::Kind::direct_colour_reply, {}};
    std::vector<long> run;  // the same with ';' between the numbers
    for (std::size_t next = index; next < parameters.size() && next < index + 5; ++next)
      run.push_back(parameters[next].front());
    if (run.size() == 5 && shows(run)) return InputEvent{InputEvent::Kind::direct_colour_reply, {}};
  }
  return std::nullopt;
}

// A character outside code page 437 still makes a key; only its character is left empty.
Key character_key(char32_t code_point) {
  if (code_point < 0x80) return key_for_character(static_cast<std::uint8_t>(code_point));
  return Key{KeyCode::typewriter, code_point, Modifiers::none, cp437_from_unicode(code_point),
             KeyAction::press};
}

// The key is built anew from its base, so the character it carried is not copied over; its own
// modifiers and action are kept. The decoder uses this to add Alt to a key that follows ESC.
Key with_modifiers(const Key& key, Modifiers added) {
  const Modifiers modifiers = key.modifiers | added;
  if (key.code == KeyCode::typewriter) return typewriter_key(key.base, modifiers, key.action);
  return special_key(key.code, modifiers, key.action);
}

}  // namespace quillmark::platform
