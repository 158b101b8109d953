// The editing of one input line, apart from the screen: what each key does to the line,
// the edit position and insert mode, and how an accepted line becomes its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/key.h"

namespace quillmark::console {

/// What a key does while a line is edited.
enum class LineAction : std::uint8_t {
  nothing,
  beep,
  enter_character,  // the key's character goes into the line
  accept,           // Enter, Ctrl+M
  delete_before,    // Backspace, Ctrl+H
  delete_at,        // Del
  move_left,        // Left, Ctrl+]
  move_right,       // Right, Ctrl+\ (a blank at the end)
  word_left,        // Ctrl+Left, Ctrl+B
  word_right,       // Ctrl+Right, Ctrl+F
  move_home,        // Home, Ctrl+K
  move_end,         // End, Ctrl+N
  delete_to_end,    // Ctrl+End, Ctrl+E
  erase_line,       // Esc, Ctrl+U
  toggle_insert,    // Ins, Ctrl+R
  tab,              // Tab, Ctrl+I
  insert_off,       // Ctrl+J
  break_key,        // Ctrl+C, Ctrl+Break
};

/// The key table of line input.
LineAction line_action(const platform::Key& key);

enum class InsertMode : std::uint8_t { off, on };

/// The longest line.
inline constexpr std::size_t longest_line = 255;

struct LineEdit {
  std::string line;
  std::size_t position = 0;  // 0 to line.size()
  InsertMode insert = InsertMode::off;
};

/// What an edit did: where the text changed (to be shown again from there), whether it
/// beeps, and whether it ends the editing.
struct EditOutcome {
  std::optional<std::size_t> changed_from;
  bool beeps = false;
  bool accepted = false;
  bool broke = false;
};

/// Carries out one action; `characters` are what enter_character enters (a group taken
/// together, accepted or refused as a whole).
EditOutcome apply_line_action(LineEdit& edit, LineAction action, std::string_view characters = {});

/// The value of an accepted line, or nothing when it must be typed again ("Redo from
/// start"): one item, blanks skipped, optionally in double quotes, no comma outside them.
std::optional<std::string> line_value(std::string_view line);

}  // namespace quillmark::console
