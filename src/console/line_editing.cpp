// The key table of line input and the edits it makes.
#include "console/line_editing.h"

#include <array>

namespace quillmark::console {
namespace {

using platform::KeyCode;
using platform::Modifiers;

// Turns a key into an edit action, carries the action out on a line held in memory, and reads a
// finished line as a value. line_action chooses by the key's position or by its character;
// apply_line_action then changes the LineEdit and reports in an EditOutcome from where the text
// must be shown again, without touching the screen itself. The edit position stays between 0 and
// line.size() through every action, and the index reads and erasures rely on that.
bool held(const platform::Key& key, Modifiers modifier) {
  return platform::has(key.modifiers, modifier);
}

// Only ASCII letters and digits make up words, so an underscore, an apostrophe or an accented
// letter ends one for the word moves.
bool is_word_character(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
         (character >= '0' && character <= '9');
}

bool is_function_key(KeyCode code) {
  return code >= KeyCode::f1 && code <= KeyCode::f12;
}

// Keys that give no character, by position.
LineAction special_action(const platform::Key& key) {
  const bool ctrl = held(key, Modifiers::ctrl);
  const bool alt = held(key, Modifiers::alt);
  const bool shift = held(key, Modifiers::shift);
  // Tested before the Alt rule below, so Alt with a function key beeps while Alt with any other
  // key here stays silent.
  if (is_function_key(key.code))
    return ctrl || alt || shift ? LineAction::beep : LineAction::nothing;
  if (alt) return LineAction::nothing;
  switch (key.code) {
    case KeyCode::up:
    case KeyCode::down:
    case KeyCode::page_up:
    case KeyCode::page_down:
      return LineAction::beep;
    case KeyCode::home:
      return ctrl ? LineAction::beep : LineAction::move_home;
    case KeyCode::end:
      return ctrl ? LineAction::delete_to_end : LineAction::move_end;
    case KeyCode::left:
      return ctrl ? LineAction::word_left : LineAction::move_left;
    case KeyCode::right:
      return ctrl ? LineAction::word_right : LineAction::move_right;
    case KeyCode::insert:
      return LineAction::toggle_insert;
    case KeyCode::del:
      return LineAction::delete_at;
    case KeyCode::tab:
      // A Tab that carries character 9 is not decided here: line_action sends it through
      // control_actions.
      return shift ? LineAction::beep : LineAction::nothing;
    case KeyCode::pause:
      return ctrl ? LineAction::break_key : LineAction::nothing;
    default:
      return LineAction::nothing;
  }
}

// Control characters, as typed with Ctrl or as the bytes of redirected input.
// What each control character 0-31 does, by its code.
constexpr std::array<LineAction, 32> control_actions = [] {
  std::array<LineAction, 32> actions{};
  actions.fill(LineAction::nothing);  // Ctrl+T (20): no function-key row is offered
  // These codes go into the line as characters themselves and count towards its length like
  // letters.
  for (int code : {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26}) {
    actions[code] = LineAction::enter_character;
  }
  // Ctrl+2, Ctrl+G, Ctrl+L, Ctrl+6 and Ctrl+minus.
  for (int code : {0, 7, 12, 30, 31}) actions[code] = LineAction::beep;
  actions[2] = LineAction::word_left;
  actions[3] = LineAction::break_key;
  actions[5] = LineAction::delete_to_end;
  actions[6] = LineAction::word_right;
  actions[8] = LineAction::delete_before;
  actions[9] = LineAction::tab;
  actions[10] = LineAction::insert_off;
  actions[11] = LineAction::move_home;
  actions[13] = LineAction::accept;
  actions[14] = LineAction::move_end;
  actions[18] = LineAction::toggle_insert;
  actions[21] = LineAction::erase_line;
  actions[27] = LineAction::erase_line;
  actions[28] = LineAction::move_right;
  actions[29] = LineAction::move_left;
  return actions;
}();

LineAction control_action(std::uint8_t character) {
  return character < control_actions.size() ? control_actions[character] : LineAction::nothing;
}

// Typing, Tab, Backspace and Del are left out, so insert mode lasts through them. toggle_insert
// must stay out too: with the mode already cleared, its flip could only ever turn insert on.
bool turns_insert_off(LineAction action) {
  switch (action) {
    case LineAction::accept:
    case LineAction::move_left:
    case LineAction::move_right:
    case LineAction::word_left:
    case LineAction::word_right:
    case LineAction::move_home:
    case LineAction::move_end:
    case LineAction::delete_to_end:
    case LineAction::erase_line:
    case LineAction::insert_off:
      return true;
    default:
      return false;
  }
}

EditOutcome enter_characters(LineEdit& edit, std::string_view characters) {
  EditOutcome outcome;
  if (characters.empty()) return outcome;
  const std::size_t after = edit.position + characters.size();
  // Inserting lengthens the line by the whole group; overwriting lengthens it only past the old
  // end. With 10 characters, position 8 and 4 new ones, that is 14 or max(10, 12) = 12.
  const std::size_t new_length = edit.insert == InsertMode::on
                                     ? edit.line.size() + characters.size()
                                     : std::max(edit.line.size(), after);
  // Refused before anything is changed, so the line and position stay as they were. A full line
  // can still be overwritten, since its length does not grow.
  if (new_length > longest_line) {
    outcome.beeps = true;
    return outcome;
  }
  if (edit.insert == InsertMode::on) {
    edit.line.insert(edit.position, characters);
  } else {
    // Replaces no more than what lies right of the position: in the case of 10 characters at
    // position 8, the last 2 give way to 4.
    edit.line.replace(edit.position, std::min(characters.size(), edit.line.size() - edit.position),
                      characters);
  }
  // Taken before the position moves on, because the redraw has to begin at the first new
  // character.
  outcome.changed_from = edit.position;
  edit.position = after;
  return outcome;
}

}  // namespace

LineAction line_action(const platform::Key& key) {
  // Alt is decided by the key's base before its character is looked at, so an Alt combination on
  // these keys never enters text.
  if (key.code == KeyCode::typewriter && held(key, Modifiers::alt)) {
    const bool letter_or_digit =
        (key.base >= 'a' && key.base <= 'z') || (key.base >= '0' && key.base <= '9');
    return letter_or_digit ? LineAction::beep : LineAction::nothing;
  }
  // The order matters: a key without a character must leave here, as the lines below read the
  // character.
  if (!key.character) return special_action(key);
  if (*key.character >= 32) return LineAction::enter_character;
  return control_action(*key.character);
}

EditOutcome apply_line_action(LineEdit& edit, LineAction action, std::string_view characters) {
  // Done before the action, so the blank that move_right enters at the end of the line already
  // finds insert mode off.
  if (turns_insert_off(action)) edit.insert = InsertMode::off;
  EditOutcome outcome;
  std::string& line = edit.line;
  std::size_t& position = edit.position;
  switch (action) {
    case LineAction::nothing:
    case LineAction::insert_off:
      break;
    case LineAction::beep:
      outcome.beeps = true;
      break;
    case LineAction::enter_character:
      return enter_characters(edit, characters);
    case LineAction::accept:
      outcome.accepted = true;
      break;
    case LineAction::delete_before:
      if (line.empty()) break;
      // At position 0 nothing stands before the cursor, so the first character goes instead. In
      // "abcd" at position 3, the c is erased and the position becomes 2.
      if (position > 0) --position;
      line.erase(position, 1);
      outcome.changed_from = position;
      break;
    case LineAction::delete_at:
      // Nothing lies under the cursor at the end; changed_from stays empty, so no text is shown
      // again.
      if (position >= line.size()) break;
      line.erase(position, 1);
      outcome.changed_from = position;
      break;
    case LineAction::move_left:
      if (position > 0) --position;
      break;
    case LineAction::move_right:
      if (position < line.size()) {
        ++position;
        break;
      }
      // The blank goes through the length check like typed text, so at 255 characters this beeps
      // and the cursor stays.
      return enter_characters(edit, " ");
    // Passes the separators to the left first, then the word before them: in "ab, cd" from 6 to 4,
    // and from 4 to 0.
    case LineAction::word_left:
      while (position > 0 && !is_word_character(line[position - 1])) --position;
      while (position > 0 && is_word_character(line[position - 1])) --position;
      break;
    // Leaves the current word first, then the separators after it, so it lands on the start of the
    // next word or the end of the line: in "ab, cd" from 0 to 4, then to 6.
    case LineAction::word_right:
      while (position < line.size() && is_word_character(line[position])) ++position;
      while (position < line.size() && !is_word_character(line[position])) ++position;
      break;
    case LineAction::move_home:
      position = 0;
      break;
    case LineAction::move_end:
      position = line.size();
      break;
    case LineAction::delete_to_end:
      if (position >= line.size()) break;
      line.erase(position);
      outcome.changed_from = position;
      break;
    case LineAction::erase_line:
      position = 0;
      if (line.empty()) break;
      line.clear();
      outcome.changed_from = 0;
      break;
    case LineAction::toggle_insert:
      edit.insert = edit.insert == InsertMode::on ? InsertMode::off : InsertMode::on;
      break;
    case LineAction::tab:
      // Fills up to the next multiple of 8: position 5 takes 3 blanks, position 8 takes 8. With
      // insert off the blanks overwrite text, and at position 250 the 6 blanks would reach 256, so
      // all are refused.
      return enter_characters(edit, std::string(8 - position % 8, ' '));
    case LineAction::break_key:
      // edit_line places the cursor by this position before it ends the program, so it ends up
      // behind the whole text.
      position = line.size();
      outcome.broke = true;
      break;
  }
  return outcome;
}

std::optional<std::string> line_value(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  // An empty or all-blank line is a valid, empty value and does not ask for the line again.
  if (start == std::string_view::npos) return std::string();
  if (line[start] == '"') {
    const std::size_t closing = line.find('"', start + 1);
    // Without a closing quote the rest of the line is the value, trailing blanks and commas
    // included.
    if (closing == std::string_view::npos) return std::string(line.substr(start + 1));
    // Only blanks may follow the closing quote; anything else rejects the line.
    if (line.find_first_not_of(' ', closing + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(start + 1, closing - start - 1));
  }
  const std::string_view item = line.substr(start);
  if (item.find(',') != std::string_view::npos) return std::nullopt;
  // The item starts with a non-blank, so the search always finds one. Quotes after the first
  // character are kept as text.
  return std::string(item.substr(0, item.find_last_not_of(' ') + 1));
}

}  // namespace quillmark::console
