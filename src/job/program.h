// The program from start-up to its ending: the one place that catches the endings and
// carries them out, so that nothing else can swallow them.
#pragma once

#include <functional>
#include <string_view>

#include "console/ending.h"
#include "console/text_console.h"
#include "external/run_command.h"
#include "external/text.h"
#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/program_info.h"
#include "platform/renderer.h"

namespace quillmark::job {

/// The keyboard and clock side of the console as the job uses it.
struct KeyboardHooks {
  std::function<void()> arm_abort_key = [] {};
  std::function<void()> poll_abort_key = [] {};
  std::function<void(std::string_view prompt, external::Text& target)> read_line =
      [](std::string_view, external::Text&) {};
  std::function<void(int seconds)> pause_seconds = [](int) {};
  std::function<float()> seconds_since_midnight = [] { return 0.0f; };
  std::function<void(int frequency, float duration)> tone = [](int, float) {};
};

/// Everything the run is given by the host, real or fake.
struct ProgramHost {
  platform::Display& display;
  platform::Renderer& renderer;
  console::TextConsole& console;
  console::EndingServices& ending;
  const platform::ProgramInfo& info;
  platform::DosFiles& dos_files;
  const external::CommandServices& commands;
  KeyboardHooks keyboard;
};

/// Runs the program and returns its exit status.
int run_program(ProgramHost& host);

}  // namespace quillmark::job
