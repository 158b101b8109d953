// Runs a command line through the DOS command interpreter: the interpreter gets the
// screen and the keyboard until it and its output have ended, and the console carries on
// from where it left the cursor.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

#include "console/text_console.h"
#include "dos/child_process.h"
#include "dos/resident_interpreter.h"
#include "host/console_flags.h"
#include "host/host_calls.h"
#include "host/program_info.h"
#include "pc/keyboard_control.h"
#include "pc/renderer.h"
#include "services/command_interpreter_path.h"
#include "services/command_runner.h"

namespace quillmark::services {

/// The longest command text the interpreter's command tail has room for.
inline constexpr std::size_t longest_command_text = 124;

/// What running a command needs from the rest of the program; made once in main.
struct CommandServices {
  console::TextConsole& console;
  platform::Renderer& renderer;
  /// Handed over while a command runs: the command gets the keys, but the abort key.
  platform::KeyboardControl& keyboard;
  /// Which standard handles were the console at start; the others are passed on as they are.
  platform::ConsoleFlags console_flags;
  /// The environment strings and the companion programs' directory.
  const platform::ProgramInfo& program;
  HostPathResolver resolve_host_path;
  /// Where the command's typed keys come from while it runs (the keyboard's), or -1.
  int keyboard_fd;
  /// The host calls that start and watch the interpreter.
  platform::HostCalls& process_calls;
  /// The bundled interpreter kept running for the run, or none: every command then
  /// starts an interpreter of its own.
  platform::ResidentInterpreter* resident_interpreter = nullptr;
};

/// Runs `command_text` as "interpreter /C command_text" and returns when it has ended.
/// Fails with "Illegal function call" for a text over 124 characters (nothing is started)
/// and when the interpreter cannot be started, with "Out of memory" when that is for lack
/// of memory. The command's own success or failure is not seen.
void run_command(const CommandServices& services, std::string_view command_text,
                 std::source_location site = std::source_location::current());

/// The command runner of the program: the DOS command interpreter.
class InterpreterCommandRunner final : public CommandRunner {
 public:
  explicit InterpreterCommandRunner(const CommandServices& services) : services_(services) {}
  void run_command(std::string_view command_text) override {
    services::run_command(services_, command_text);
  }

 private:
  const CommandServices& services_;
};

}  // namespace quillmark::services
