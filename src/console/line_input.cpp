// Line input on the text console.
#include "console/line_input.h"

#include <utility>

#include "console/ending.h"
#include "console/line_editing.h"
#include "core/failure.h"

namespace quillmark::console {
namespace {

// Characters already waiting are taken together, up to this many with the key read.
constexpr std::size_t largest_group = 16;

// The line on the screen: where its first cell lies, kept right when writing scrolls the
// viewport, and what is shown, so that a rewrite blanks what a longer former text left.
class LineOnScreen {
 public:
  explicit LineOnScreen(TextConsole& console)
      : console_(console),
        live_(console.route() == PrintRoute::screen),
        row_(console.row()),
        column_(console.column()) {}

  // Shows the line from `from` on and puts the cursor at the edit position.
  void rewrite(const LineEdit& edit, std::size_t from) {
    if (!live_) return;
    place(from);
    for (std::size_t index = from; index < edit.line.size(); ++index) put(edit.line[index]);
    for (std::size_t index = edit.line.size(); index < shown_length_; ++index) put(' ');
    shown_length_ = edit.line.size();
    place(edit.position);
  }

  void place(std::size_t position) {
    if (!live_) return;
    if (position == 0) {
      console_.place_cursor(row_, column_);
      return;
    }
    // The cursor stands after the character before the position, as writing leaves it.
    const std::size_t cell =
        static_cast<std::size_t>((row_ - 1) * platform::screen_columns + (column_ - 1)) + position -
        1;
    const auto columns = static_cast<std::size_t>(platform::screen_columns);
    console_.place_cursor(static_cast<int>(cell / columns) + 1,
                          static_cast<int>(cell % columns) + 2);
  }

  // For redirected output, where nothing can be rewritten: the line as it stands.
  void write_whole(const LineEdit& edit) {
    if (live_) return;
    for (const char character : edit.line)
      console_.put_character(static_cast<std::uint8_t>(character));
  }

 private:
  void put(char character) {
    const bool wraps = console_.column() > platform::screen_columns;
    if (wraps && console_.row() == console_.viewport_bottom()) --row_;  // the viewport scrolls
    console_.put_character(static_cast<std::uint8_t>(character));
  }

  TextConsole& console_;
  bool live_;
  int row_;
  int column_;
  std::size_t shown_length_ = 0;
};

void write_text(TextConsole& console, std::string_view text) {
  for (const char character : text) console.put_character(static_cast<std::uint8_t>(character));
}

void show_cursor(KeyboardContext& context, InsertMode insert) {
  platform::Cursor& cursor = context.display.cursor();
  cursor.visible = true;
  cursor.shape = insert == InsertMode::on ? platform::CursorShape::lower_half
                                          : platform::CursorShape::underline;
}

void hide_cursor(KeyboardContext& context) {
  context.display.cursor().visible = false;
}

// What line input reads next: a key, or the text of a paste.
struct LineInputEvent {
  platform::Key key;
  std::optional<std::string> pasted;
};

// The next byte of redirected standard input as the key that types it. Lines may end in CR
// (as DOS writes them), LF (as Unix does), or both together in either order: each line end
// is one Enter.
LineInputEvent next_answer_byte(KeyboardContext& context, std::source_location site) {
  for (;;) {
    const std::optional<unsigned char> byte = context.standard_input.read_byte();
    if (!byte) fatal_error(Failure::input_past_end_of_file, site);
    const std::optional<unsigned char> line_end = std::exchange(context.answer_line_end, {});
    const bool ends_line = *byte == '\r' || *byte == '\n';
    if (!ends_line) return {platform::key_for_character(*byte), std::nullopt};
    if (line_end && *line_end != *byte) continue;  // the rest of the last line end
    context.answer_line_end = *byte;
    return {platform::key_for_character('\r'), std::nullopt};
  }
}

// The next key or paste: from the keyboard buffer, waiting with the cursor shown; or the
// next byte of redirected standard input with the meaning of the key that types it.
LineInputEvent next_input(KeyboardContext& context, InsertMode insert, std::source_location site) {
  if (!context.flags.input_is_console) return next_answer_byte(context, site);
  platform::KeyboardHandler& handler = context.keyboard.handler();
  for (;;) {
    if (std::optional<platform::Key> key = handler.take_key()) return {*key, std::nullopt};
    if (std::optional<std::string> pasted = handler.take_paste()) return {{}, std::move(pasted)};
    show_cursor(context, insert);
    wait_for(
        context,
        [](const platform::KeyboardSnapshot& snapshot) {
          return snapshot.waiting_keys > 0 && !snapshot.stopped;
        },
        std::nullopt);
    hide_cursor(context);
  }
}

// Bracketed paste while the line is read from the keyboard; off again on every way out of
// read_line, the break ending and failures included.
class PasteModeScope {
 public:
  explicit PasteModeScope(KeyboardContext& context)
      : keyboard_(context.keyboard), on_(context.flags.input_is_console) {
    if (on_) keyboard_.set_paste_mode(platform::PasteMode::bracketed);
  }
  ~PasteModeScope() {
    if (on_) keyboard_.set_paste_mode(platform::PasteMode::off);
  }
  PasteModeScope(const PasteModeScope&) = delete;
  PasteModeScope& operator=(const PasteModeScope&) = delete;

 private:
  platform::Keyboard& keyboard_;
  bool on_;
};

// The characters of a group: the key read, then those already waiting behind it.
std::string character_group(KeyboardContext& context, const platform::Key& first) {
  std::string group(1, static_cast<char>(*first.character));
  if (!context.flags.input_is_console) return group;
  while (group.size() < largest_group) {
    const std::optional<platform::Key> next = context.keyboard.handler().take_key_if(
        [](const platform::Key& key) { return line_action(key) == LineAction::enter_character; });
    if (!next) break;
    group += static_cast<char>(*next->character);
  }
  return group;
}

// A paste goes in character by character as typed: what enters a character or blanks
// (Tab) does so, up to the line's limit, with one beep for all that did not fit. Line
// breaks and the other control characters edit nothing, so a paste never accepts the
// line, breaks off or erases it.
EditOutcome paste_into(LineEdit& edit, std::string_view pasted) {
  EditOutcome whole;
  for (const char character : pasted) {
    const LineAction action =
        line_action(platform::key_for_character(static_cast<std::uint8_t>(character)));
    if (action != LineAction::enter_character && action != LineAction::tab) continue;
    const EditOutcome outcome = apply_line_action(edit, action, std::string_view(&character, 1));
    whole.beeps = whole.beeps || outcome.beeps;
    if (outcome.changed_from &&
        (!whole.changed_from || *outcome.changed_from < *whole.changed_from))
      whole.changed_from = outcome.changed_from;
  }
  return whole;
}

// Edits one line until Enter; returns the line.
std::string edit_line(KeyboardContext& context, std::source_location site) {
  LineEdit edit;
  LineOnScreen screen(context.console);
  for (;;) {
    const LineInputEvent input = next_input(context, edit.insert, site);
    EditOutcome outcome;
    if (input.pasted) {
      outcome = paste_into(edit, *input.pasted);
    } else {
      const LineAction action = line_action(input.key);
      const std::string characters = action == LineAction::enter_character
                                         ? character_group(context, input.key)
                                         : std::string();
      outcome = apply_line_action(edit, action, characters);
    }
    if (outcome.beeps) beep(context);
    if (outcome.changed_from) {
      screen.rewrite(edit, *outcome.changed_from);
    } else {
      screen.place(edit.position);
    }
    if (outcome.broke) {
      screen.write_whole(edit);
      hide_cursor(context);
      break_exit();
    }
    if (outcome.accepted) {
      screen.write_whole(edit);
      return edit.line;
    }
  }
}

}  // namespace

void read_line(KeyboardContext& context, std::string_view prompt, std::string& target,
               std::source_location site) {
  TextConsole& console = context.console;
  const PasteModeScope paste_mode(context);
  for (;;) {
    write_text(console, prompt);
    write_text(console, "? ");
    const std::string line = edit_line(context, site);
    hide_cursor(context);
    console.line_end();
    if (std::optional<std::string> value = line_value(line)) {
      target = std::move(*value);
      return;
    }
    console.line_end();
    write_text(console, "Redo from start");
    console.line_end();
  }
}

void KeyboardLineInput::read_line(std::string_view prompt, Text& target) {
  std::string value(target.view());
  console::read_line(context_, prompt, value);
  target = Text(std::move(value));
}

}  // namespace quillmark::console
