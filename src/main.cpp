// QUILLMARK: replaces the archive comment of every ZIP archive in up to ten directories.
// Builds the host machine (terminal, screen, standard handles) and runs the program.
#include <unistd.h>

#include <memory>

#include "console/ending.h"
#include "console/text_console.h"
#include "external/command_interpreter_path.h"
#include "external/run_command.h"
#include "job/program.h"
#include "platform/byte_stream.h"
#include "platform/console_device.h"
#include "platform/console_flags.h"
#include "platform/display.h"
#include "platform/host_dos_files.h"
#include "platform/keyboard_control.h"
#include "platform/program_info.h"
#include "platform/terminal.h"
#include "platform/terminal_renderer.h"

using namespace quillmark;

namespace {

/// Until the keyboard handler takes over: one byte read from the terminal in raw mode.
class PlainKeyWait final : public console::ClosingKeyWait {
 public:
  explicit PlainKeyWait(platform::Terminal* terminal) : terminal_(terminal) {}
  void discard_typed_keys() override {}
  void wait_for_key() override {
    if (!terminal_) return;
    terminal_->enter_raw_mode();
    char byte;
    [[maybe_unused]] auto got = ::read(terminal_->fd(), &byte, 1);
    terminal_->leave_raw_mode();
  }

 private:
  platform::Terminal* terminal_;
};

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo info = platform::read_program_info(argc, argv);
  const platform::ConsoleFlags flags = platform::decide_console_flags();

  std::unique_ptr<platform::Terminal> terminal = platform::Terminal::open();
  platform::NullRenderer null_renderer;
  std::unique_ptr<platform::TerminalRenderer> terminal_renderer;
  if (terminal) terminal_renderer = std::make_unique<platform::TerminalRenderer>(*terminal);
  platform::Renderer& renderer =
      terminal_renderer ? static_cast<platform::Renderer&>(*terminal_renderer) : null_renderer;

  platform::Display display;
  platform::ConsoleDevice console_device(display, renderer);
  platform::FileDescriptorSink redirected_output(STDOUT_FILENO);
  platform::ByteSink& standard_output = flags.output_is_console
                                            ? static_cast<platform::ByteSink&>(console_device)
                                            : redirected_output;

  console::TextConsole text_console(
      display, standard_output,
      flags.output_is_console ? console::PrintRoute::screen : console::PrintRoute::standard_output);
  PlainKeyWait key_wait(terminal.get());
  console::EndingServices ending{standard_output, flags, key_wait};
  platform::HostDosFiles dos_files;
  platform::NoKeyboardControl keyboard_control;
  external::CommandServices commands{text_console,
                                     renderer,
                                     keyboard_control,
                                     flags,
                                     info,
                                     external::host_path_resolver(dos_files),
                                     terminal ? terminal->fd() : -1};
  job::ProgramHost host{display, renderer, text_console, ending, info, dos_files, commands, {}};

  const int status = job::run_program(host);
  renderer.restore(display);
  if (terminal) terminal->restore();
  return status;
}
