// Keys as a legacy terminal encodes them.
#include "terminal/legacy_key_bytes.h"

#include "host/utf8.h"
#include "pc/cp437.h"
#include "terminal/key_sequences.h"

namespace quillmark::platform {
namespace {

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4.
int modifier_parameter(Modifiers modifiers) {
  // The cast relies on the numeric values of Modifiers being these same bits: Shift+Ctrl is 1 + 4,
  // so the parameter is 6.
  return 1 + static_cast<int>(modifiers);
}

// CSI final, or CSI 1 ; m final with modifiers (cursor keys, Home, End, F1 to F4).
std::string letter_sequence(char final_byte, Modifiers modifiers, bool ss3_when_plain) {
  // Only the unmodified form may use ESC O; any modifier forces the CSI form, so F1 is ESC O P but
  // Ctrl+F1 is ESC [ 1 ; 5 P.
  if (modifiers == Modifiers::none) {
    return std::string{escape_byte, ss3_when_plain ? 'O' : '[', final_byte};
  }
  return std::string("\x1b[1;") + std::to_string(modifier_parameter(modifiers)) + final_byte;
}

// CSI n ~, or CSI n ; m ~ with modifiers.
std::string tilde_sequence(int number, Modifiers modifiers) {
  // Delete is ESC [ 3 ~, and Shift+Delete is ESC [ 3 ; 2 ~.
  std::string sequence = "\x1b[" + std::to_string(number);
  if (modifiers != Modifiers::none) sequence += ";" + std::to_string(modifier_parameter(modifiers));
  return sequence + "~";
}

std::string typewriter_bytes(const Key& key) {
  const bool alt = has(key.modifiers, Modifiers::alt);
  // 2 is Alt's bit, the same value modifier_parameter counts on; Shift and Ctrl stay set for the
  // lookup below.
  const Modifiers without_alt =
      static_cast<Modifiers>(static_cast<std::uint8_t>(key.modifiers) & ~2U);
  // The character the key gives without Alt: Alt only puts an ESC in front.
  std::optional<std::uint8_t> character = key.character;
  if (alt) character = typewriter_character(key.base, without_alt);
  std::string text;
  if (character) {
    // Below 0x80 the byte goes out unchanged, control codes included. Above, it is a code page 437
    // position and must be translated: 0x82 is é, sent as C3 A9.
    text = *character < 0x80 ? std::string(1, static_cast<char>(*character))
                             : utf8_encoded(cp437_glyph(*character));
  } else if (key.base >= 0x80 && !has(key.modifiers, Modifiers::ctrl)) {
    text = utf8_encoded(key.base);  // a character code page 437 has no place for
  }
  // Tested before Alt's prefix goes on: otherwise Alt with a key that gives no text would send a
  // lone ESC, which reads as the Escape key.
  if (text.empty()) return {};
  return alt ? escape_byte + text : text;
}

}  // namespace

std::string legacy_paste_bytes(std::string_view text) {
  std::string bytes;
  for (const char character : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below as
    // ASCII, hence the cast.
    const auto code = static_cast<std::uint8_t>(character);
    bytes += code < 0x80 ? std::string(1, character) : utf8_encoded(cp437_glyph(code));
  }
  return bytes;
}

std::string legacy_key_bytes(const Key& key) {
  if (key.action == KeyAction::release || key.is_modifier_or_lock()) return {};
  const Modifiers modifiers = key.modifiers;
  const bool alt = has(modifiers, Modifiers::alt);
  // Used only for the keys sent as single bytes; the cursor, editing and function keys carry Alt
  // in their modifier parameter instead.
  const std::string alt_prefix = alt ? std::string(1, escape_byte) : std::string();
  switch (key.code) {
    case KeyCode::typewriter:
      return typewriter_bytes(key);
    case KeyCode::enter:
      return alt_prefix + (has(modifiers, Modifiers::ctrl) ? "\n" : "\r");
    case KeyCode::tab:
      // Shift is tested first, so Shift+Tab is the same three bytes whether or not Alt or Ctrl is
      // held.
      return has(modifiers, Modifiers::shift) ? std::string("\x1b[Z") : alt_prefix + "\t";
    case KeyCode::backspace:
      return alt_prefix + (has(modifiers, Modifiers::ctrl) ? "\b" : "\x7f");
    case KeyCode::escape:
      return alt_prefix + "\x1b";
    case KeyCode::up:
      return letter_sequence('A', modifiers, false);
    case KeyCode::down:
      return letter_sequence('B', modifiers, false);
    case KeyCode::right:
      return letter_sequence('C', modifiers, false);
    case KeyCode::left:
      return letter_sequence('D', modifiers, false);
    case KeyCode::home:
      return letter_sequence('H', modifiers, false);
    case KeyCode::end:
      return letter_sequence('F', modifiers, false);
    case KeyCode::f1:
      return letter_sequence('P', modifiers, true);
    case KeyCode::f2:
      return letter_sequence('Q', modifiers, true);
    case KeyCode::f3:
      return letter_sequence('R', modifiers, true);
    case KeyCode::f4:
      return letter_sequence('S', modifiers, true);
    case KeyCode::insert:
      return tilde_sequence(2, modifiers);
    case KeyCode::del:
      return tilde_sequence(3, modifiers);
    case KeyCode::page_up:
      return tilde_sequence(5, modifiers);
    case KeyCode::page_down:
      return tilde_sequence(6, modifiers);
    case KeyCode::f5:
      // The numbers from here on are not consecutive: 16 and 22 are skipped, so they can't be
      // computed from the F key's number.
      return tilde_sequence(15, modifiers);
    case KeyCode::f6:
      return tilde_sequence(17, modifiers);
    case KeyCode::f7:
      return tilde_sequence(18, modifiers);
    case KeyCode::f8:
      return tilde_sequence(19, modifiers);
    case KeyCode::f9:
      return tilde_sequence(20, modifiers);
    case KeyCode::f10:
      return tilde_sequence(21, modifiers);
    case KeyCode::f11:
      return tilde_sequence(23, modifiers);
    case KeyCode::f12:
      return tilde_sequence(24, modifiers);
    default:
      // An empty string means "send nothing"; the keyboard thread checks for it before writing to
      // the outside program's pipe.
      return {};
  }
}

}  // namespace quillmark::platform
