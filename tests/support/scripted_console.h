// A whole console over fakes for tests: the Display, a text console, the fake keyboard on
// a virtual clock, a silent speaker and the standard handles in memory, wired into one
// KeyboardContext as the program wires the real ones.
#pragma once

#include <string>

#include "console/keyboard_context.h"
#include "console/text_console.h"
#include "fake_keyboard.h"
#include "host/byte_stream.h"
#include "pc/console_device.h"
#include "pc/display.h"
#include "pc/speaker.h"
#include "recording_renderer.h"
#include "virtual_clock.h"

namespace quillmark::testing {

struct ScriptedConsole {
  /// Standard input and output are the console unless `flags` says otherwise; then
  /// `input_bytes` is what redirected standard input holds.
  explicit ScriptedConsole(platform::ConsoleFlags flags = {}, std::string input_bytes = {});

  VirtualClock clock;
  FakeKeyboard keyboard{clock};
  platform::Speaker speaker;
  platform::Display display;
  RecordingRenderer renderer;
  platform::ConsoleDevice console_device{display, renderer};
  platform::MemorySink redirected_output;
  platform::MemorySource standard_input;
  console::TextConsole console;
  console::KeyboardContext context;

  /// The same console and keyboard timed by `other_clock` (a clock that skips the waits of
  /// a run nobody watches, say).
  console::KeyboardContext context_on(platform::Clock& other_clock);

  /// The characters of a row (1-based), as code page 437 bytes.
  std::string row(int number) const;
};

}  // namespace quillmark::testing
