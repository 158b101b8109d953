// Key values, the characters keys give on the PC, and the table of key names.
#include "pc/key.h"

#include <array>
#include <cctype>
#include <utility>

#include "core/ascii.h"
#include "host/utf8.h"
#include "pc/cp437.h"

namespace quillmark::platform {
namespace {

// The one table of key names: printing and parsing both use it.
constexpr std::array<std::pair<KeyCode, std::string_view>, 34> key_names{{
    {KeyCode::f1, "F1"},
    {KeyCode::f2, "F2"},
    {KeyCode::f3, "F3"},
    {KeyCode::f4, "F4"},
    {KeyCode::f5, "F5"},
    {KeyCode::f6, "F6"},
    {KeyCode::f7, "F7"},
    {KeyCode::f8, "F8"},
    {KeyCode::f9, "F9"},
    {KeyCode::f10, "F10"},
    {KeyCode::f11, "F11"},
    {KeyCode::f12, "F12"},
    {KeyCode::up, "Up"},
    {KeyCode::down, "Down"},
    {KeyCode::left, "Left"},
    {KeyCode::right, "Right"},
    {KeyCode::home, "Home"},
    {KeyCode::end, "End"},
    {KeyCode::page_up, "PgUp"},
    {KeyCode::page_down, "PgDn"},
    {KeyCode::insert, "Ins"},
    {KeyCode::del, "Del"},
    {KeyCode::backspace, "Backspace"},
    {KeyCode::tab, "Tab"},
    {KeyCode::enter, "Enter"},
    {KeyCode::escape, "Esc"},
    {KeyCode::shift, "Shift"},
    {KeyCode::ctrl, "Ctrl"},
    {KeyCode::alt, "Alt"},
    {KeyCode::caps_lock, "CapsLock"},
    {KeyCode::num_lock, "NumLock"},
    {KeyCode::scroll_lock, "ScrollLock"},
    {KeyCode::pause, "Pause"},
    {KeyCode::none, "None"},
}};

// key_name writes the prefixes in this order, whereas parse_key accepts them in any order.
constexpr std::array<std::pair<Modifiers, std::string_view>, 3> modifier_names{{
    {Modifiers::ctrl, "Ctrl+"},
    {Modifiers::alt, "Alt+"},
    {Modifiers::shift, "Shift+"},
}};

// The US layout's shifted characters of the keys that are not letters.
constexpr std::string_view unshifted_row = "`1234567890-=[]\\;',./";
// Paired with unshifted_row by index, so both strings must keep the same length and order: index 1
// is '1' and '!', index 16 is ';' and ':'.
constexpr std::string_view shifted_row = "~!@#$%^&*()_+{}|:\"<>?";

bool starts_with_letters(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ascii_equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The modifier that a key is by itself. special_key adds it to the key's modifiers and key_name
// takes it out again, so the Shift key prints as "Shift" and not "Shift+Shift".
Modifiers own_modifier(KeyCode code) {
  switch (code) {
    case KeyCode::shift:
      return Modifiers::shift;
    case KeyCode::ctrl:
      return Modifiers::ctrl;
    case KeyCode::alt:
      return Modifiers::alt;
    default:
      return Modifiers::none;
  }
}

}  // namespace

bool Key::is_modifier_or_lock() const {
  switch (code) {
    case KeyCode::shift:
    case KeyCode::ctrl:
    case KeyCode::alt:
    case KeyCode::caps_lock:
    case KeyCode::num_lock:
    case KeyCode::scroll_lock:
      return true;
    default:
      return false;
  }
}

Key special_key(KeyCode code, Modifiers modifiers, KeyAction action) {
  Key key{code, 0, modifiers | own_modifier(code), std::nullopt, action};
  const bool alt = has(modifiers, Modifiers::alt);
  const bool ctrl = has(modifiers, Modifiers::ctrl);
  const bool shift = has(modifiers, Modifiers::shift);
  // Keys without a case here keep an empty character, as do these four with Alt. Tab gives its
  // character only when no modifier is held, while Shift leaves Enter, Backspace and Esc
  // unchanged.
  switch (code) {
    case KeyCode::enter:
      if (!alt) key.character = static_cast<std::uint8_t>(ctrl ? 10 : 13);
      break;
    case KeyCode::tab:
      if (!alt && !ctrl && !shift) key.character = 9;
      break;
    case KeyCode::backspace:
      if (!alt) key.character = static_cast<std::uint8_t>(ctrl ? 127 : 8);
      break;
    case KeyCode::escape:
      if (!alt) key.character = 27;
      break;
    default:
      break;
  }
  return key;
}

std::optional<std::uint8_t> typewriter_character(char32_t base, Modifiers modifiers) {
  // Alt is tested before Ctrl and Ctrl before Shift, so Ctrl+Alt+a gives nothing and Ctrl+Shift+a
  // gives the same 1 as Ctrl+a.
  if (has(modifiers, Modifiers::alt)) return std::nullopt;
  if (has(modifiers, Modifiers::ctrl)) {
    if (base >= 'a' && base <= 'z') return static_cast<std::uint8_t>(base - 'a' + 1);
    switch (base) {
      case '[':
        return 27;
      case '\\':
        return 28;
      case ']':
        return 29;
      case '6':
        return 30;
      case '-':
        return 31;
      // Here 0 is a real character, distinct from the empty result, so callers must test the
      // optional and not its value.
      case '2':
        return 0;
      case ' ':
        return ' ';
      default:
        return std::nullopt;
    }
  }
  // The limit of 0x80 protects the cast to char below: U+0131 would be cut to 0x31, the digit '1',
  // and come out as '!'.
  if (has(modifiers, Modifiers::shift) && base < 0x80) {
    if (base >= 'a' && base <= 'z') return static_cast<std::uint8_t>(base - 'a' + 'A');
    const auto at = unshifted_row.find(static_cast<char>(base));
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(shifted_row[at]);
  }
  // Reached by unmodified keys and by shifted ones outside the US table, such as the space bar. A
  // code point that code page 437 lacks yields a key with no character.
  return cp437_from_unicode(base);
}

Key typewriter_key(char32_t base, Modifiers modifiers, KeyAction action) {
  return Key{KeyCode::typewriter, base, modifiers, typewriter_character(base, modifiers), action};
}

Key key_for_character(std::uint8_t character) {
  // Several keys can give the same control code, so the named keys are chosen first: 8 becomes
  // Backspace although Ctrl+h gives it too. 10 has no case and becomes Ctrl+j, not Ctrl+Enter.
  switch (character) {
    case 8:
      return special_key(KeyCode::backspace);
    case 9:
      return special_key(KeyCode::tab);
    case 13:
      return special_key(KeyCode::enter);
    case 27:
      return special_key(KeyCode::escape);
    case 127:
      return special_key(KeyCode::backspace, Modifiers::ctrl);
    case 0:
      return typewriter_key('2', Modifiers::ctrl);
    case 28:
      return typewriter_key('\\', Modifiers::ctrl);
    case 29:
      return typewriter_key(']', Modifiers::ctrl);
    case 30:
      return typewriter_key('6', Modifiers::ctrl);
    case 31:
      return typewriter_key('-', Modifiers::ctrl);
    default:
      break;
  }
  // The codes left here are letters with Ctrl: 3 becomes 'c', from which typewriter_character
  // computes 3 again.
  if (character < 32) return typewriter_key(U'a' + character - 1, Modifiers::ctrl);
  if (character >= 'A' && character <= 'Z') {
    return typewriter_key(U'a' + (character - 'A'), Modifiers::shift);
  }
  if (character < 0x80) {
    // Looks up the table in reverse: ':' is found at index 16, where unshifted_row holds ';', so
    // the result is Shift+';'.
    const auto at = shifted_row.find(static_cast<char>(character));
    if (at != std::string_view::npos) {
      return typewriter_key(static_cast<unsigned char>(unshifted_row[at]), Modifiers::shift);
    }
    // Lower-case letters, digits, the space and unshifted punctuation are their own base.
    return typewriter_key(character);
  }
  // A character the US layout has no key for: a key that gives it.
  return Key{KeyCode::typewriter, cp437_glyph(character), Modifiers::none, character,
             KeyAction::press};
}

std::string key_name(const Key& key) {
  std::string name;
  // Drops the modifier that the key itself stands for; other held ones stay, so Shift pressed with
  // Ctrl down prints as "Ctrl+Shift".
  const Modifiers shown =
      static_cast<Modifiers>(static_cast<std::uint8_t>(key.modifiers) &
                             ~static_cast<std::uint8_t>(own_modifier(key.code)));
  for (const auto& [modifier, prefix] : modifier_names) {
    if (has(shown, modifier)) name += prefix;
  }
  if (key.code == KeyCode::typewriter) {
    if (key.base == ' ') {
      name += "Space";
    } else if (key.base >= 'a' && key.base <= 'z') {
      // Letters print in upper case whether or not Shift is held; only the "Shift+" prefix tells
      // the two apart.
      name += static_cast<char>(key.base - 'a' + 'A');
    } else {
      name += utf8_encoded(key.base);
    }
  } else {
    for (const auto& [code, text] : key_names) {
      if (code == key.code) name += text;
    }
  }
  if (key.action == KeyAction::release) name += " up";
  if (key.action == KeyAction::repeat) name += " repeat";
  return name;
}

std::optional<Key> parse_key(std::string_view name) {
  KeyAction action = KeyAction::press;
  auto take_suffix = [&](std::string_view suffix, KeyAction meaning) {
    // The name must be longer than the suffix, so that a key name remains. "Up" is therefore the
    // arrow key, and "Up up" is its release.
    if (name.size() > suffix.size() &&
        ascii_equal_ignoring_case(name.substr(name.size() - suffix.size()), suffix)) {
      name.remove_suffix(suffix.size());
      action = meaning;
    }
  };
  take_suffix(" up", KeyAction::release);
  take_suffix(" repeat", KeyAction::repeat);

  Modifiers modifiers = Modifiers::none;
  // One pass tries the prefixes in table order, so "Shift+Ctrl+A" loses "Shift+" in the first pass
  // and "Ctrl+" in the second. The loop ends after a pass that finds nothing.
  for (bool found = true; found && name.size() > 1;) {
    found = false;
    for (const auto& [modifier, prefix] : modifier_names) {
      // Requiring something after the prefix leaves "Ctrl+" alone unstripped, while "Ctrl+-"
      // becomes the '-' key with Ctrl.
      if (name.size() > prefix.size() && starts_with_letters(name, prefix)) {
        modifiers = modifiers | modifier;
        name.remove_prefix(prefix.size());
        found = true;
      }
    }
  }
  for (const auto& [code, text] : key_names) {
    // "None" is printed for a value without a key, but it is not accepted as a key name here.
    if (code != KeyCode::none && ascii_equal_ignoring_case(name, text)) {
      // Going through special_key restores the character and the key's own modifier, neither of
      // which the printed name carries.
      return special_key(code, modifiers, action);
    }
  }
  if (ascii_equal_ignoring_case(name, "Space")) return typewriter_key(' ', modifiers, action);
  const std::optional<char32_t> single = single_code_point(name);
  if (!single) return std::nullopt;
  char32_t base = *single;
  // Key::base holds the unshifted letter, so "A" and "a" both mean the plain key, which gives 'a'.
  // Only "Shift+A" gives 'A'.
  if (base >= 'A' && base <= 'Z') base = base - 'A' + 'a';
  return typewriter_key(base, modifiers, action);
}

}  // namespace quillmark::platform
