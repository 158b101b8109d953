// Everything the keyboard and clock side of the console needs, in one object: the
// keyboard, the clock and speaker, the screen to flush before every wait, and where line
// input takes its characters from.
#pragma once

#include <optional>

#include "console/text_console.h"
#include "host/byte_stream.h"
#include "host/console_flags.h"
#include "pc/clock.h"
#include "pc/display.h"
#include "pc/keyboard.h"
#include "pc/renderer.h"
#include "pc/speaker.h"

namespace quillmark::console {

struct KeyboardContext {
  platform::Keyboard& keyboard;
  platform::Clock& clock;
  platform::Speaker& speaker;
  platform::Display& display;
  platform::Renderer& renderer;
  TextConsole& console;
  platform::ConsoleFlags flags;
  /// DOS standard input, read by line input when it is not the console.
  platform::ByteSource& standard_input;
  /// The carriage return or line feed that ended the last answer read from standard
  /// input, if that was the last byte taken: the other one right after it belongs to the
  /// same line end, whichever prompt reads it.
  std::optional<unsigned char> answer_line_end;
};

/// The one wait of the flow: flushes the screen, then waits until `done` holds or the
/// deadline passes, sounding meanwhile the beep of every key the full buffer dropped.
/// On a clock that skips waits nobody watches, a deadline is reached at once. Returns
/// whether `done` holds.
bool wait_for(KeyboardContext& context, const platform::Keyboard::Condition& done,
              std::optional<platform::Nanoseconds> deadline);

/// Waits until the next clock tick begins: the step of a loop that waits on the clock
/// (the time of day moves once a tick), so that it blocks instead of spinning and runs at
/// once on a virtual clock.
void wait_for_next_tick(KeyboardContext& context);

/// Waits until no tone sounds any more.
void wait_for_tone_end(KeyboardContext& context);

/// The console bell, after a tone that still sounds has ended.
void beep(KeyboardContext& context);

}  // namespace quillmark::console
