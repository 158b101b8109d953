// Key values: the one name table both ways, and the characters keys give on the PC.
#include "pc/key.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

// Each key is printed and then read back, and the result must compare equal to the start. A name
// that parse_key cannot read gives nullopt and fails here too.
TEST(KeyNames, PrintAndParseAreInverse) {
  // The release and repeat entries are there because the action has to survive the trip through
  // the name as well as the code and the modifiers.
  const Key keys_to_name[] = {
      special_key(KeyCode::f10),
      special_key(KeyCode::f10, Modifiers::shift | Modifiers::ctrl),
      special_key(KeyCode::left, Modifiers::ctrl),
      special_key(KeyCode::page_down),
      special_key(KeyCode::enter, Modifiers::none, KeyAction::release),
      special_key(KeyCode::num_lock, Modifiers::ctrl),
      special_key(KeyCode::shift, Modifiers::none, KeyAction::repeat),
      typewriter_key('c', Modifiers::ctrl),
      typewriter_key('x', Modifiers::alt),
      typewriter_key('a', Modifiers::shift),
      typewriter_key(' '),
      typewriter_key('-', Modifiers::ctrl),
      typewriter_key(']', Modifiers::ctrl),
      key_for_character(0x82),  // é, which the US layout has no key for
  };
  for (const Key& key : keys_to_name) {
    const std::string name = key_name(key);
    EXPECT_EQ(parse_key(name), key) << name;
  }
}

// Pins the spelling itself, which the round trip above would not notice if both directions changed
// together.
TEST(KeyNames, ReadsNamesAsWritten) {
  EXPECT_EQ(key_name(typewriter_key('c', Modifiers::ctrl)), "Ctrl+C");
  EXPECT_EQ(key_name(special_key(KeyCode::f10, Modifiers::alt | Modifiers::shift)),
            "Alt+Shift+F10");
  EXPECT_EQ(key_name(special_key(KeyCode::shift)), "Shift");
  EXPECT_EQ(key_name(special_key(KeyCode::enter, Modifiers::none, KeyAction::release)), "Enter up");
  // Reading ignores case, though printing always capitalises the modifiers checked here.
  EXPECT_EQ(parse_key("ctrl+left"), special_key(KeyCode::left, Modifiers::ctrl));
  EXPECT_EQ(parse_key("Space"), typewriter_key(' '));
  // The plus sign is both separator and key. Alone it is the key, while "Shift+" has a modifier
  // with no key after it and is refused.
  EXPECT_EQ(parse_key("+"), typewriter_key('+'));
  EXPECT_EQ(parse_key("Shift+"), std::nullopt);
  EXPECT_EQ(parse_key("F13"), std::nullopt);
}

TEST(KeyCharacters, AsThePcGivesThem) {
  struct Case {
    Key key;
    // Optional, because 0 is a real character (Ctrl+2) and must stay distinct from a key that
    // gives none.
    std::optional<std::uint8_t> character;
  };
  // Ctrl keeps the low five bits of the ASCII character: 'a' is 0x61 and gives 1, 'z' is 0x7A and
  // gives 26. The digit 6 counts as '^' (0x5E) and gives 30.
  const Case cases[] = {
      {typewriter_key('a'), 'a'},
      {typewriter_key('a', Modifiers::shift), 'A'},
      {typewriter_key(';', Modifiers::shift), ':'},
      {typewriter_key('\\'), '\\'},
      {typewriter_key('a', Modifiers::ctrl), 1},
      {typewriter_key('z', Modifiers::ctrl), 26},
      {typewriter_key('2', Modifiers::ctrl), 0},
      {typewriter_key('6', Modifiers::ctrl), 30},
      {typewriter_key('-', Modifiers::ctrl), 31},
      {typewriter_key('1', Modifiers::ctrl), std::nullopt},
      {typewriter_key('a', Modifiers::alt), std::nullopt},
      {special_key(KeyCode::enter), 13},
      {special_key(KeyCode::enter, Modifiers::ctrl), 10},
      {special_key(KeyCode::backspace), 8},
      {special_key(KeyCode::backspace, Modifiers::ctrl), 127},
      {special_key(KeyCode::tab), 9},
      {special_key(KeyCode::tab, Modifiers::shift), std::nullopt},
      {special_key(KeyCode::escape), 27},
      {special_key(KeyCode::f1), std::nullopt},
  };
  for (const Case& test : cases)
    EXPECT_EQ(test.key.character, test.character) << key_name(test.key);
}

TEST(KeyCharacters, EveryByteHasAKeyThatTypesIt) {
  // The counter is an int since a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const Key key = key_for_character(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(key.character, static_cast<std::uint8_t>(byte)) << byte << " " << key_name(key);
  }
  EXPECT_EQ(key_for_character(':'), typewriter_key(';', Modifiers::shift));
  // The named constants are the keys the builders make.
  EXPECT_EQ(key_for_character(3), keys::ctrl_c);
  EXPECT_EQ(key_for_character(13), keys::enter);
  EXPECT_EQ(key_for_character(27), keys::escape);
  EXPECT_EQ(key_for_character(8), keys::backspace);
  EXPECT_EQ(key_for_character(9), keys::tab);
  EXPECT_EQ(parse_key("Shift"), keys::shift);
  EXPECT_EQ(parse_key("Ctrl+Pause"), keys::ctrl_break);
  EXPECT_EQ(parse_key("Ctrl+NumLock"), keys::ctrl_num_lock);
  EXPECT_EQ(parse_key("F10"), keys::f10);
}

}  // namespace
}  // namespace quillmark::platform
