// The program from start-up to its ending: the one place that catches the endings and
// carries them out, so that nothing else can swallow them.
#pragma once

#include "console/ending.h"
#include "console/keyboard_context.h"
#include "console/text_console.h"
#include "platform/byte_stream.h"
#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/program_info.h"
#include "platform/renderer.h"
#include "services/command_runner.h"

namespace quillmark::job {

/// Everything the run is given by the host, real or fake.
struct ProgramHost {
  platform::Display& display;
  platform::Renderer& renderer;
  console::TextConsole& console;
  /// DOS standard output: the console device, or the redirected file.
  platform::ByteSink& standard_output;
  /// The key wait of the endings.
  console::ClosingKeyWait& key_wait;
  const platform::ProgramInfo& info;
  platform::DosFiles& dos_files;
  services::CommandRunner& commands;
  /// The keyboard and clock side of the console.
  console::KeyboardContext& keys;
};

/// Runs the program and returns its exit status.
int run_program(ProgramHost& host);

}  // namespace quillmark::job
