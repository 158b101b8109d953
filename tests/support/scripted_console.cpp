// The console over fakes.
#include "scripted_console.h"

namespace quillmark::testing {

// Wires the fakes into one console. `flags` picks where printed text goes: to the console device
// by the screen route, or to the memory sink by the standard output route.
ScriptedConsole::ScriptedConsole(platform::ConsoleFlags flags, std::string input_bytes)
    : standard_input(std::move(input_bytes)),
      console(display,
              flags.output_is_console ? static_cast<platform::ByteSink&>(console_device)
                                      : redirected_output,
              flags.output_is_console ? console::PrintRoute::screen
                                      : console::PrintRoute::standard_output),
      context{keyboard, clock, speaker, display, renderer, console, flags, standard_input, {}} {}

// Only the context's clock changes; the keyboard stays built on the member `clock`.
console::KeyboardContext ScriptedConsole::context_on(platform::Clock& other_clock) {
  return {keyboard, other_clock,   speaker,        display, renderer,
          console,  context.flags, standard_input, {}};
}

// Trailing blanks are kept, so the text has one byte for each screen column.
std::string ScriptedConsole::row(int number) const {
  std::string text;
  for (int column = 1; column <= platform::screen_columns; ++column) {
    text += static_cast<char>(display.at(number, column).character);
  }
  return text;
}

}  // namespace quillmark::testing
