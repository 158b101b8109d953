// Keys as values: a PC key position, its modifiers, the character it gives and whether it
// went down, repeats or came up. One name table both prints and parses key names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::platform {

/// A key position on the PC keyboard. The typewriter keys (letters, digits, punctuation,
/// the space bar) are one code, told apart by Key::base.
enum class KeyCode : std::uint8_t {
  none,
  typewriter,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  insert,
  del,
  backspace,
  tab,
  enter,
  escape,
  shift,
  ctrl,
  alt,
  caps_lock,
  num_lock,
  scroll_lock,
  pause,
};

/// Shift, Ctrl and Alt held with a key, as bits.
enum class Modifiers : std::uint8_t { none = 0, shift = 1, alt = 2, ctrl = 4 };

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr bool has(Modifiers set, Modifiers wanted) {
  return (set & wanted) == wanted;
}

/// Whether the key went down, is repeating while held, or came up.
enum class KeyAction : std::uint8_t { press, repeat, release };

struct Key {
  KeyCode code = KeyCode::none;
  /// For typewriter keys: the unshifted character on the key, lower case ('a', '2', '-',
  /// ' '), or the character itself for one the US layout does not have. 0 otherwise.
  char32_t base = 0;
  Modifiers modifiers = Modifiers::none;
  /// The code page 437 character the key gives, as the PC's BIOS would report it.
  std::optional<std::uint8_t> character = std::nullopt;
  KeyAction action = KeyAction::press;

  friend bool operator==(const Key&, const Key&) = default;

  /// Shift, Ctrl, Alt and the lock keys: keys that give nothing on their own.
  bool is_modifier_or_lock() const;
};

/// A key as the PC gives it: `special` with the character it has on the PC (Enter 13,
/// Tab 9, Backspace 8, Esc 27) given the modifiers.
Key special_key(KeyCode code, Modifiers modifiers = Modifiers::none,
                KeyAction action = KeyAction::press);
/// A typewriter key by its unshifted character, with the character a US layout gives it.
Key typewriter_key(char32_t base, Modifiers modifiers = Modifiers::none,
                   KeyAction action = KeyAction::press);
/// The key that types `character` (a code page 437 byte) on a US layout: 'A' is Shift+a,
/// ':' is Shift+';', 1 is Ctrl+a, 13 is Enter.
Key key_for_character(std::uint8_t character);

/// The character a typewriter key gives on a US layout: shifted, or a control character
/// with Ctrl (Ctrl+a is 1, Ctrl+[ 27, Ctrl+2 0, Ctrl+6 30, Ctrl+- 31), none with Alt.
std::optional<std::uint8_t> typewriter_character(char32_t base, Modifiers modifiers);

/// "Ctrl+Shift+F10", "Alt+X", "Left", "Space", "-"; " up" or " repeat" appended for those.
std::string key_name(const Key& key);
/// The key for a name as key_name writes it (case does not matter for named keys); nothing
/// for a name that is not one.
std::optional<Key> parse_key(std::string_view name);

namespace keys {
// Constant-initialised, so that they can be used by any other static initialiser.
inline constexpr Key f10{.code = KeyCode::f10};
inline constexpr Key enter{.code = KeyCode::enter, .character = 13};
inline constexpr Key escape{.code = KeyCode::escape, .character = 27};
inline constexpr Key backspace{.code = KeyCode::backspace, .character = 8};
inline constexpr Key tab{.code = KeyCode::tab, .character = 9};
inline constexpr Key shift{.code = KeyCode::shift, .modifiers = Modifiers::shift};
inline constexpr Key insert{.code = KeyCode::insert};
inline constexpr Key del{.code = KeyCode::del};
inline constexpr Key left{.code = KeyCode::left};
inline constexpr Key right{.code = KeyCode::right};
inline constexpr Key home{.code = KeyCode::home};
inline constexpr Key end{.code = KeyCode::end};
inline constexpr Key pause{.code = KeyCode::pause};
inline constexpr Key ctrl_c{
    .code = KeyCode::typewriter, .base = 'c', .modifiers = Modifiers::ctrl, .character = 3};
inline constexpr Key ctrl_break{.code = KeyCode::pause, .modifiers = Modifiers::ctrl};
inline constexpr Key ctrl_num_lock{.code = KeyCode::num_lock, .modifiers = Modifiers::ctrl};
}  // namespace keys

}  // namespace quillmark::platform
