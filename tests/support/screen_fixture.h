// The screens' test bench: a Display with its console, and the shared fakes of the abort
// poll and the screen clock, put together as the program puts them together.
#pragma once

#include <gtest/gtest.h>

#include "console/text_console.h"
#include "fake_abort_poll.h"
#include "fake_screen_clock.h"
#include "host/byte_stream.h"
#include "pc/display.h"
#include "screens/screen_context.h"

namespace quillmark::testing {

struct ScreenFixture : ::testing::Test {
  platform::Display display;
  platform::MemorySink output;
  console::TextConsole console{display, output, console::PrintRoute::screen};
  FakeAbortPoll abort_poll;
  FakeScreenClock clock;
  screens::ScreenContext screen{console, abort_poll, clock};
};

}  // namespace quillmark::testing
