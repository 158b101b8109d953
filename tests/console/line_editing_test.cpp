// The key table of line input, the edits, and the value of an accepted line.
#include "console/line_editing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quillmark::console {
namespace {

using platform::parse_key;

// Applies keys given by name, separated by blanks; a name of one character is typed.
LineEdit edited(std::string_view keys, int* beeps = nullptr) {
  LineEdit edit;
  std::istringstream names{std::string(keys)};
  std::string name;
  // Extraction splits at blanks, so a typed blank must be written as Space: "A B Space C" types
  // "AB C".
  while (names >> name) {
    // A one-character name keeps its own byte, so "," and letters of either case are typed as they
    // stand. A longer name must be one that parse_key knows, because its result is dereferenced
    // without a check.
    const platform::Key key = name.size() == 1
                                  ? platform::key_for_character(static_cast<std::uint8_t>(name[0]))
                                  : *parse_key(name);
    const LineAction action = line_action(key);
    // Only enter_character carries text, and only then is key.character read; a key such as Home
    // need not have one. For Tab or Right, apply_line_action works out the blanks itself from the
    // position.
    const std::string characters = action == LineAction::enter_character
                                       ? std::string(1, static_cast<char>(*key.character))
                                       : std::string();
    const EditOutcome outcome = apply_line_action(edit, action, characters);
    if (beeps && outcome.beeps) ++*beeps;
  }
  return edit;
}

// The bytes 0-31 of redirected input, each as the control character it is.
TEST(LineKeyTable, EachControlCharacterHasItsAction) {
  using enum LineAction;
  // The index is the byte itself. Codes 1-26 line up with Ctrl+A to Ctrl+Z, so this table must
  // agree with the named keys in the next test: code 2 and Ctrl+B are both word_left, code 20 and
  // Ctrl+T are both nothing. Inserting or dropping one entry shifts every later code.
  const LineAction expected[32] = {
      beep,
      enter_character,
      word_left,
      break_key,  // 0-3
      enter_character,
      delete_to_end,
      word_right,
      beep,  // 4-7
      delete_before,
      tab,
      insert_off,
      move_home,  // 8-11
      beep,
      accept,
      move_end,
      enter_character,  // 12-15
      enter_character,
      enter_character,
      toggle_insert,
      enter_character,  // 16-19
      nothing,
      erase_line,
      enter_character,
      enter_character,  // 20-23
      enter_character,
      enter_character,
      enter_character,
      erase_line,  // 24-27
      move_right,
      move_left,
      beep,
      beep,  // 28-31
  };
  for (int code = 0; code < 32; ++code) {
    const platform::Key key = platform::key_for_character(static_cast<std::uint8_t>(code));
    // The loop goes on after a mismatch, so the streamed code is what tells which byte failed.
    EXPECT_EQ(line_action(key), expected[code]) << "code " << code;
  }
}

TEST(LineKeyTable, EachKeyHasItsAction) {
  struct Case {
    std::string_view key;
    LineAction action;
  };
  // Many actions are listed under both a named key and its control combination, such as Backspace
  // and Ctrl+H, or Ctrl+Enter and Ctrl+J, so a change to one must be matched in the other.
  // Modifiers count: Tab is an edit while Shift+Tab beeps, and End with Ctrl deletes while Home
  // with Ctrl beeps. The actions nothing and beep are distinct results and must not be merged.
  const Case cases[] = {
      {"A", LineAction::enter_character},
      {"Shift+A", LineAction::enter_character},
      {"Space", LineAction::enter_character},
      {"Ctrl+Backspace", LineAction::enter_character},
      {"Ctrl+A", LineAction::enter_character},
      {"Ctrl+Z", LineAction::enter_character},
      {"Ctrl+Q", LineAction::enter_character},
      {"Enter", LineAction::accept},
      {"Ctrl+M", LineAction::accept},
      {"Backspace", LineAction::delete_before},
      {"Ctrl+H", LineAction::delete_before},
      {"Del", LineAction::delete_at},
      {"Left", LineAction::move_left},
      {"Ctrl+]", LineAction::move_left},
      {"Right", LineAction::move_right},
      {"Ctrl+\\", LineAction::move_right},
      {"Ctrl+Left", LineAction::word_left},
      {"Ctrl+B", LineAction::word_left},
      {"Ctrl+Right", LineAction::word_right},
      {"Ctrl+F", LineAction::word_right},
      {"Home", LineAction::move_home},
      {"Ctrl+K", LineAction::move_home},
      {"End", LineAction::move_end},
      {"Ctrl+N", LineAction::move_end},
      {"Ctrl+End", LineAction::delete_to_end},
      {"Ctrl+E", LineAction::delete_to_end},
      {"Esc", LineAction::erase_line},
      {"Ctrl+U", LineAction::erase_line},
      {"Ins", LineAction::toggle_insert},
      {"Ctrl+R", LineAction::toggle_insert},
      {"Tab", LineAction::tab},
      {"Ctrl+I", LineAction::tab},
      {"Ctrl+J", LineAction::insert_off},
      {"Ctrl+Enter", LineAction::insert_off},
      {"Ctrl+C", LineAction::break_key},
      {"Ctrl+Pause", LineAction::break_key},
      {"F1", LineAction::nothing},
      {"F10", LineAction::nothing},
      {"F12", LineAction::nothing},
      {"Shift", LineAction::nothing},
      {"Ctrl+T", LineAction::nothing},
      {"Alt+-", LineAction::nothing},
      {"Ctrl+1", LineAction::nothing},
      {"Up", LineAction::beep},
      {"Down", LineAction::beep},
      {"Ctrl+Home", LineAction::beep},
      {"PgUp", LineAction::beep},
      {"Ctrl+PgDn", LineAction::beep},
      {"Shift+Tab", LineAction::beep},
      {"Alt+X", LineAction::beep},
      {"Alt+7", LineAction::beep},
      {"Shift+F1", LineAction::beep},
      {"Ctrl+F10", LineAction::beep},
      {"Alt+F5", LineAction::beep},
      {"Ctrl+G", LineAction::beep},
      {"Ctrl+L", LineAction::beep},
      {"Ctrl+2", LineAction::beep},
      {"Ctrl+6", LineAction::beep},
      {"Ctrl+-", LineAction::beep},
  };
  for (const Case& test : cases) {
    const std::optional<platform::Key> key = parse_key(test.key);
    // An assertion that ends the test is needed here, since the next line dereferences the key.
    ASSERT_TRUE(key) << test.key;
    EXPECT_EQ(line_action(*key), test.action) << test.key;
  }
  // Redirected input: each byte means the key that types it.
  EXPECT_EQ(line_action(platform::key_for_character(13)), LineAction::accept);
  // A line feed is the same as Ctrl+J here and does not accept the line. Input files whose lines
  // end in LF alone still work, so that translation has to happen before line_action is asked.
  EXPECT_EQ(line_action(platform::key_for_character(10)), LineAction::insert_off);
  // Byte 127 is entered as a character, like Ctrl+Backspace; only byte 8 deletes.
  EXPECT_EQ(line_action(platform::key_for_character(127)), LineAction::enter_character);
}

TEST(LineEdits, KeysChangeTheLineAndThePosition) {
  struct Case {
    std::string_view keys;
    std::string_view line;
    // Counted from 0. It may equal the length of the line, which is where the next character is
    // appended.
    std::size_t position;
    InsertMode insert;
  };
  // Insert mode survives typing and Backspace, but Left, Ctrl+J, Esc and a second Ins end it. Word
  // moves treat the comma like a blank: in "AB CD,E" the words start at 0, 3 and 6, so Ctrl+Left
  // from the end at 7 stops at 6 and then at 3. Ctrl+C leaves the edit as it is, since ending the
  // program is left to the caller.
  const Case cases[] = {
      {"A B C Home Backspace", "BC", 0, InsertMode::off},  // at 0 it deletes at the position
      {"A B C Backspace", "AB", 2, InsertMode::off},
      {"Backspace", "", 0, InsertMode::off},
      {"A B C Right", "ABC ", 4, InsertMode::off},
      {"A B C Left Left Right", "ABC", 2, InsertMode::off},
      {"A B C D E Tab", "ABCDE   ", 8, InsertMode::off},
      {"A B C D E F G H Tab", "ABCDEFGH        ", 16, InsertMode::off},
      {"Ins A B C Esc X Y Home Z", "ZY", 1, InsertMode::off},  // overwrite again after Esc
      {"A B C Home Ins X", "XABC", 1, InsertMode::on},
      {"A B C Home X", "XBC", 1, InsertMode::off},
      {"A B C Home Ins Ins X", "XBC", 1, InsertMode::off},
      {"A B C Left Del", "AB", 2, InsertMode::off},
      {"A B C Del", "ABC", 3, InsertMode::off},
      {"A B C D Left Left Ctrl+End", "AB", 2, InsertMode::off},
      {"A B Space C D , E Ctrl+Left", "AB CD,E", 6, InsertMode::off},
      {"A B Space C D , E Ctrl+Left Ctrl+Left", "AB CD,E", 3, InsertMode::off},
      {"A B Space C D , E Home Ctrl+Right Ctrl+Right", "AB CD,E", 6, InsertMode::off},
      {"A B C Ins Left", "ABC", 2, InsertMode::off},
      {"A B C Ins Ctrl+J", "ABC", 3, InsertMode::off},
      {"A B C Ins Backspace", "AB", 2, InsertMode::on},
      {"Ctrl+A", "\x01", 1, InsertMode::off},
      {"A B Ctrl+C", "AB", 2, InsertMode::off},
  };
  for (const Case& test : cases) {
    // Each case starts from an empty line at position 0 in overwrite mode, so no insert mode
    // carries over from the case before.
    const LineEdit edit = edited(test.keys);
    EXPECT_EQ(edit.line, test.line) << test.keys;
    EXPECT_EQ(edit.position, test.position) << test.keys;
    EXPECT_EQ(edit.insert, test.insert) << test.keys;
  }
}

TEST(LineEdits, TheLineNeverGrowsBeyond255AndAGroupGoesInWhole) {
  // One edit runs through the whole test, and each step relies on the length and position left by
  // the one before: 250, still 250 after the refusal, then 255.
  LineEdit edit;
  EXPECT_EQ(
      apply_line_action(edit, LineAction::enter_character, std::string(250, 'x')).changed_from, 0u);
  // 250 + 6 would be 256, so all six are refused instead of the first five being taken. An empty
  // changed_from tells the caller that there is nothing to rewrite.
  EditOutcome refused = apply_line_action(edit, LineAction::enter_character, "abcdef");
  EXPECT_TRUE(refused.beeps);
  EXPECT_FALSE(refused.changed_from);
  EXPECT_EQ(edit.line.size(), 250u);
  // 250 + 5 is exactly 255, which is still allowed.
  EXPECT_FALSE(apply_line_action(edit, LineAction::enter_character, "abcde").beeps);
  EXPECT_EQ(edit.line.size(), 255u);
  EXPECT_TRUE(apply_line_action(edit, LineAction::move_right).beeps);  // a blank would be the 256th
  // At position 255 the next tab stop is 256, so even the single blank it needs is too many.
  EXPECT_TRUE(apply_line_action(edit, LineAction::tab).beeps);
  // Overwriting inside a full line is fine; inserting is not.
  apply_line_action(edit, LineAction::move_home);
  // Replacing the character at 0 keeps the length at 255 and moves the position to 1.
  EXPECT_FALSE(apply_line_action(edit, LineAction::enter_character, "Q").beeps);
  apply_line_action(edit, LineAction::toggle_insert);
  EXPECT_TRUE(apply_line_action(edit, LineAction::enter_character, "R").beeps);
  // The x at index 1 shows that the refused R was neither inserted nor written over it.
  EXPECT_EQ(edit.line.substr(0, 2), "Qx");
}

TEST(LineValue, OneItemWithQuotesAndCommas) {
  struct Case {
    std::string_view line;
    // No value means the line is refused and must be asked for again; an empty value is a valid
    // answer.
    std::optional<std::string_view> value;
  };
  // Without quotes, blanks are dropped at both ends and a comma refuses the line, even with
  // nothing after it. A quote counts only as the first character that is not blank, so AB"C keeps
  // its quote. Inside quotes blanks and commas are kept; a missing closing quote takes the rest of
  // the line, trailing blanks included, and after a closing quote only blanks may follow.
  const Case cases[] = {
      {"  C:\\ZIPS  ", "C:\\ZIPS"},
      {"", ""},
      {"    ", ""},
      {"C:\\A,C:\\B", std::nullopt},
      {"C:\\A,", std::nullopt},
      {"\"C:\\MY DIR\"", "C:\\MY DIR"},
      {"  \"C:\\MY DIR\"   ", "C:\\MY DIR"},
      {"\"C:\\A,B\"", "C:\\A,B"},
      {"\"C:\\A", "C:\\A"},
      {"\"C:\\A  ", "C:\\A  "},
      {"\"C:\\A\"X", std::nullopt},
      {"\"C:\\A\" X", std::nullopt},
      {"AB\"C", "AB\"C"},
      {"c:\\Mixed Case", "c:\\Mixed Case"},
  };
  for (const Case& test : cases) {
    const std::optional<std::string> value = line_value(test.line);
    if (test.value) {
      EXPECT_EQ(value, std::string(*test.value)) << test.line;
    } else {
      EXPECT_EQ(value, std::nullopt) << test.line;
    }
  }
}

}  // namespace
}  // namespace quillmark::console
