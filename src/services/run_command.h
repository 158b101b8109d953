// Runs a command line through the DOS command interpreter: the interpreter gets the
// screen and the keyboard until it and its output have ended, and the console carries on
// from where it left the cursor. When the interpreter is the bundled one, what it would
// carry out without starting a program (DIR, the bundled archiver, a complaint) is carried
// out in this process through the interpreter's library, with the same effect.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "console/text_console.h"
#include "dos/child_process.h"
#include "dos/host_dos_files.h"
#include "host/console_flags.h"
#include "host/host_calls.h"
#include "host/program_info.h"
#include "interpreter/held_input.h"
#include "pc/keyboard_control.h"
#include "pc/keyboard_handler.h"
#include "pc/renderer.h"
#include "services/command_interpreter_path.h"
#include "services/command_runner.h"

namespace quillmark::services {

/// The longest command text the interpreter's command tail has room for.
inline constexpr std::size_t longest_command_text = 124;

/// When the screen was last brought up to date after a command carried out in this
/// process: such commands follow each other faster than a terminal needs to see them.
struct ScreenPacing {
  std::chrono::steady_clock::time_point last_shown{};
};

/// The bundled interpreter and archiver, whose commands are carried out in this process:
/// the directory that holds them and their files as they were when the run started.
struct BundledPrograms {
  std::string directory;  // empty: none; every command is started
  std::optional<struct stat> interpreter;
  std::optional<struct stat> archiver;
};

/// The bundled programs in `directory` (the companion programs' directory); one that is not
/// there is none.
BundledPrograms find_bundled_programs(const std::string& directory, platform::HostCalls& calls);

/// What running a command needs from the rest of the program; made once in main.
struct CommandServices {
  console::TextConsole& console;
  platform::Renderer& renderer;
  /// Handed over while a started program runs: it gets the keys, but the abort key.
  platform::KeyboardControl& keyboard;
  /// Told while a command runs in this process: it catches the abort key and Ctrl+C.
  platform::KeyboardHandler& key_handler;
  /// Which standard handles were the console at start; the others are passed on as they are.
  platform::ConsoleFlags console_flags;
  /// The environment strings and the companion programs' directory.
  const platform::ProgramInfo& program;
  HostPathResolver resolve_host_path;
  /// Where the command's typed keys come from while it runs (the keyboard's), or -1.
  int keyboard_fd;
  /// The host calls of the commands: those that start and watch the interpreter, and
  /// those of the commands carried out in this process.
  platform::HostCalls& calls;
  /// The bundled interpreter and archiver, whose commands are carried out in this process.
  const BundledPrograms& bundled;
  /// Where the standard output of a command carried out here goes when the program's own
  /// was redirected at start: the same file, in order with the program's own text.
  platform::ByteSink& inherited_output;
  /// The DOS file services of the commands carried out in this process.
  platform::HostDosFiles& files;
  ScreenPacing& pacing;
  /// The bundled archiver's comment file, held open from one archive to the next.
  interpreter::HeldInput& held_input;
  /// A dry run: every command is carried out here, the archiver's with nothing written,
  /// and no program is ever started.
  bool dry_run = false;
};

/// Why a dry run cannot be made here, or nothing when it can: its commands are carried out
/// in this process, so the interpreter that COMSPEC names must be the bundled one (another
/// would start a real archiver). An interpreter that is not there is left to the run, which
/// fails on it as any run does.
std::optional<std::string> dry_run_refusal(const platform::ProgramInfo& program,
                                           platform::HostCalls& calls);

/// Runs `command_text` as "interpreter /C command_text" and returns when it has ended.
/// With the bundled interpreter, a command that starts no program (DIR, the bundled
/// archiver when its standard input is not the console, a command that is refused) is
/// carried out here and nothing is started; in a dry run every command is, whatever the
/// archiver's program search finds, and the archiver changes nothing. Fails with "Illegal
/// function call" for a text over 124 characters (nothing is started), when the interpreter
/// cannot be started, and in a dry run when it is not the bundled one; with "Out of memory"
/// when it cannot be started for lack of memory. The outcome is what became of the command.
CommandOutcome run_command(const CommandServices& services, std::string_view command_text,
                           std::source_location site = std::source_location::current());

/// The command runner of the program: the DOS command interpreter.
class InterpreterCommandRunner final : public CommandRunner {
 public:
  explicit InterpreterCommandRunner(const CommandServices& services) : services_(services) {}
  CommandOutcome run_command(std::string_view command_text) override {
    return services::run_command(services_, command_text);
  }

 private:
  const CommandServices& services_;
};

}  // namespace quillmark::services
