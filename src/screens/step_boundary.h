// The step boundary of the screen routines: before every step they give the abort key
// its chance to send the program to the finish sequence.
#pragma once

#include <functional>

#include "console/text_console.h"

namespace quillmark::screens {

/// What a screen routine draws with, and the poll it makes before each of its steps.
struct ScreenContext {
  console::TextConsole& console;
  /// poll_abort_key: returns at once unless the abort key was caught.
  std::function<void()> poll_abort_key = [] {};
};

}  // namespace quillmark::screens
