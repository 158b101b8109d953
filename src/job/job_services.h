// What the job driver uses outside its own state: the console, the screens, the files,
// line input, pauses and outside commands. Made once by the program's top level.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_console.h"
#include "core/text.h"
#include "platform/dos_files.h"
#include "screens/step_boundary.h"
#include "services/text_files.h"

namespace quillmark::job {

struct JobServices {
  console::TextConsole& console;
  /// The screens' context; its poll_abort_key is also the job's step boundary.
  screens::ScreenContext& screen;
  services::TextFiles& files;
  platform::DosFiles& dos_files;
  /// The host's arguments after the program's name, from which the command tail is made.
  std::vector<std::string> arguments;

  std::function<void()> arm_abort_key = [] {};
  /// read_line: the prompt, then one edited line stored into the target.
  std::function<void(std::string_view prompt, Text& target)> read_line = [](std::string_view,
                                                                            Text&) {};
  std::function<void(int seconds)> pause_seconds = [](int) {};
  std::function<void(std::string_view command_text)> run_command = [](std::string_view) {};

  void poll_abort_key() const { screen.poll_abort_key(); }
};

}  // namespace quillmark::job
