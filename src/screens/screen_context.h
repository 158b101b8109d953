// What a screen routine draws with, and the step boundary it keeps: before every step the
// abort key gets its chance to send the program to the finish sequence.
#pragma once

#include "console/abort_poll.h"
#include "console/text_console.h"
#include "screens/screen_clock.h"

namespace quillmark::screens {

struct ScreenContext {
  console::TextConsole& console;
  console::AbortPoll& abort_poll;
  ScreenClock& clock;

  /// The step boundary: returns at once unless the abort key was caught.
  void poll_abort_key() const { abort_poll.poll_abort_key(); }
};

}  // namespace quillmark::screens
