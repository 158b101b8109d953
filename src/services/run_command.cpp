// Running a command line through the command interpreter.
#include "services/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/failure.h"
#include "dos/directory_tables.h"
#include "host/utf8.h"
#include "interpreter/carry_out.h"
#include "pc/console_device.h"

namespace quillmark::services {
namespace {

// The child believes it writes to a plain teletype: its bytes are interpreted as the
// console device does, and no control sequences are understood.
constexpr std::string_view child_terminal_type = "TERM=dumb";

std::vector<std::string> child_environment(const std::vector<std::string>& environment) {
  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    if (!entry.starts_with("TERM=")) result.push_back(entry);
  }
  result.emplace_back(child_terminal_type);
  return result;
}

platform::HandleConnection connection(bool is_console) {
  return is_console ? platform::HandleConnection::pseudo_terminal
                    : platform::HandleConnection::inherited;
}

/// The child's console output goes through the console device into the Display. The
/// hardware cursor, hidden while the program drew, is shown once the child writes to its
/// console or waits to read it: a silent child never shows it.
class ScreenConsole final : public platform::ChildConsole {
 public:
  ScreenConsole(platform::Display& display, platform::Renderer& renderer)
      : display_(display), renderer_(renderer), device_(display, renderer) {}
  void output(std::string_view bytes) override {
    show_cursor();
    device_.write(bytes);
  }
  void show() override { renderer_.flush(display_); }
  void input_awaited() override { show_cursor(); }
  void ended(int exit_status) override { exit_status_ = exit_status; }

  /// The child's exit status, once it has ended and was seen to.
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  void show_cursor() {
    if (cursor_shown_) return;
    display_.cursor().visible = true;
    display_.cursor().shape = platform::CursorShape::user;
    cursor_shown_ = true;
  }

  platform::Display& display_;
  platform::Renderer& renderer_;
  platform::ConsoleDevice device_;
  bool cursor_shown_ = false;
  std::optional<int> exit_status_;
};

/// The machine handed to the command: the keys handed over (those typed ahead with them)
/// and the hardware cursor put at the console's position (shown only once the command uses
/// the console); given back, with the keys the command left unread, whichever way the run
/// ends.
class HandOver {
 public:
  explicit HandOver(const CommandServices& services)
      : services_(services), saved_cursor_(services.console.display().cursor()) {
    services_.keyboard.suspend();
    platform::Display& display = services_.console.display();
    platform::Cursor& cursor = display.cursor();
    cursor.row = services_.console.row();
    cursor.column = std::min(services_.console.column(), platform::screen_columns);
    cursor.visible = false;
    services_.renderer.flush(display);
  }
  ~HandOver() {
    platform::Display& display = services_.console.display();
    display.cursor().visible = saved_cursor_.visible;
    display.cursor().shape = saved_cursor_.shape;
    services_.renderer.flush(display);
    services_.keyboard.resume(unread_keys_);
  }
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  /// Typed bytes the command was never given: they go back to the keyboard first.
  void keep_unread_keys(std::string keys) { unread_keys_ = std::move(keys); }

 private:
  const CommandServices& services_;
  platform::Cursor saved_cursor_;
  std::string unread_keys_;
};

// Whether a host path names the file `known`: the same device and inode.
bool names_file(platform::HostCalls& calls, const std::string& path,
                const std::optional<struct stat>& known) {
  if (!known) return false;
  const platform::HostResult<struct stat> found = calls.status(path.c_str());
  return found && found->st_dev == known->st_dev && found->st_ino == known->st_ino;
}

std::optional<std::string> environment_value(const std::vector<std::string>& environment,
                                             std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

/// Where the bundled interpreter looks for programs: its own directory, then PATH; the
/// archiver beside it is carried out here.
interpreter::ProgramSearch bundled_search(const CommandServices& services) {
  interpreter::ProgramSearch search;
  search.own_directory = services.bundled.directory;
  search.path_variable = environment_value(services.program.environment, "PATH").value_or("");
  search.bundled_archiver = services.bundled.archiver;
  return search;
}

/// Whether the prepared command is carried out here: it starts no program and reads no
/// console. The bundled archiver reads its standard input: here only when that is not
/// the console, as a command that reads the console gets the keys on a terminal of its own.
bool carried_out_here(const interpreter::PreparedCommand& prepared,
                      const platform::ConsoleFlags& flags) {
  if (interpreter::starts_a_program(prepared)) return false;
  if (prepared.bundled_archiver && !prepared.complaint)
    return prepared.line.input.has_value() || !flags.input_is_console;
  return true;
}

/// The command's console output, through the console device as a started command's is;
/// the hardware cursor is shown once it writes.
class ConsoleOutput final : public platform::ByteSink {
 public:
  explicit ConsoleOutput(ScreenConsole& screen) : screen_(screen) {}
  void write(std::string_view bytes) override {
    used_ = true;
    screen_.output(bytes);
  }
  bool used() const { return used_; }

 private:
  ScreenConsole& screen_;
  bool used_ = false;
};

class HandlerInterrupt final : public platform::InterruptCheck {
 public:
  explicit HandlerInterrupt(const platform::KeyboardHandler& handler) : handler_(handler) {}
  bool interrupted() const override { return handler_.own_command_interrupted(); }

 private:
  const platform::KeyboardHandler& handler_;
};

/// The keyboard handler told, for as long as a command runs here, whichever way it ends.
class OwnCommandKeys {
 public:
  explicit OwnCommandKeys(platform::KeyboardHandler& handler) : handler_(handler) {
    handler_.begin_own_command();
  }
  ~OwnCommandKeys() { handler_.end_own_command(); }
  OwnCommandKeys(const OwnCommandKeys&) = delete;
  OwnCommandKeys& operator=(const OwnCommandKeys&) = delete;

 private:
  platform::KeyboardHandler& handler_;
};

// While commands run here one after another, the screen is brought up to date at most
// this often: there is no program start to show it before, and a terminal that is sent
// every archive's line spends more time on it than the archive takes.
constexpr std::chrono::milliseconds own_command_show_interval{20};

/// Carries out a prepared command in this process, its console the screen's.
interpreter::CarriedOut carry_out_here(const CommandServices& services,
                                       const interpreter::PreparedCommand& prepared) {
  platform::Display& display = services.console.display();
  const platform::Cursor saved_cursor = display.cursor();
  display.cursor().row = services.console.row();
  display.cursor().column = std::min(services.console.column(), platform::screen_columns);
  display.cursor().visible = false;

  ScreenConsole screen(display, services.renderer);
  ConsoleOutput console(screen);
  const HandlerInterrupt interrupt(services.key_handler);
  interpreter::CarriedOut done;
  {
    const OwnCommandKeys keys(services.key_handler);
    const interpreter::CommandHandles handles{
        services.console_flags.input_is_console ? -1 : STDIN_FILENO,
        services.console_flags.output_is_console ? static_cast<platform::ByteSink&>(console)
                                                 : services.inherited_output,
        console,
        &interrupt,
        &services.held_input,
        services.dry_run};
    done = interpreter::carry_out_here(prepared, handles, services.files, services.calls);
  }
  services.console.take_cursor_from_display();
  display.cursor().visible = saved_cursor.visible;
  display.cursor().shape = saved_cursor.shape;

  static_assert(std::chrono::steady_clock::is_steady);
  const auto now = std::chrono::steady_clock::now();
  if (console.used() || now - services.pacing.last_shown >= own_command_show_interval) {
    services.renderer.flush(display);
    services.pacing.last_shown = now;
  }
  return done;
}

}  // namespace

BundledPrograms find_bundled_programs(const std::string& directory, platform::HostCalls& calls) {
  BundledPrograms bundled;
  bundled.directory = directory;
  if (directory.empty()) return bundled;
  const std::string interpreter = bundled_interpreter_path(directory);
  const std::string archiver = directory + "/pkzip";
  if (const auto found = calls.status(interpreter.c_str())) bundled.interpreter = *found;
  if (const auto found = calls.status(archiver.c_str())) bundled.archiver = *found;
  return bundled;
}

std::optional<std::string> dry_run_refusal(const platform::ProgramInfo& program,
                                           platform::HostCalls& calls) {
  const BundledPrograms bundled = find_bundled_programs(program.companion_directory, calls);
  platform::DirectoryTables tables(calls);
  const platform::HostDosFiles files(calls, tables);
  const std::string dos_path = interpreter_dos_path(program.environment);
  const std::optional<std::string> host_path = interpreter_host_path(
      dos_path, host_path_resolver(files), program.companion_directory, calls);
  if (!host_path || names_file(calls, *host_path, bundled.interpreter)) return std::nullopt;
  return "--dry-run: the command interpreter " + platform::printable_text(*host_path) +
         " is not the bundled one, and a dry run starts no program (another interpreter "
         "would start a real archiver); unset COMSPEC, or name the bundled interpreter in it";
}

CommandOutcome run_command(const CommandServices& services, std::string_view command_text,
                           std::source_location site) {
  if (command_text.size() > longest_command_text) {
    fatal_error(
        Failure::illegal_function_call,
        {platform::printable_text(command_text.substr(0, command_text.find(' '))),
         "the command is " + std::to_string(command_text.size()) + " characters long, over the " +
             std::to_string(longest_command_text) + "-character limit of a DOS command line"},
        site);
  }

  const std::string dos_path = interpreter_dos_path(services.program.environment);
  std::optional<std::string> host_path = interpreter_host_path(
      dos_path, services.resolve_host_path, services.program.companion_directory, services.calls);
  if (!host_path) {
    fatal_error(Failure::illegal_function_call,
                {platform::printable_text(dos_path), "the command interpreter was not found"},
                site);
  }

  // An empty text starts the interpreter for interactive use: that is a program start.
  if (!command_text.empty() &&
      names_file(services.calls, *host_path, services.bundled.interpreter)) {
    const interpreter::PreparedCommand prepared = interpreter::prepare_command(
        std::string(command_text), bundled_search(services), services.files, services.calls);
    // A dry run starts nothing: the archiver's command is checked here by the bundled
    // archiver, whichever program the search found for it.
    if (services.dry_run || carried_out_here(prepared, services.console_flags)) {
      return {carry_out_here(services, prepared), std::nullopt};
    }
  }
  if (services.dry_run) {
    fatal_error(Failure::illegal_function_call,
                {*host_path,
                 "a dry run starts no program, and this is not the bundled "
                 "command interpreter"},
                site);
  }

  platform::ChildProgram interpreter;
  interpreter.path = std::move(*host_path);
  // An empty text would be an empty command tail: the interpreter then starts for
  // interactive use, as under DOS.
  if (!command_text.empty()) interpreter.arguments = {"/C", std::string(command_text)};
  interpreter.environment = child_environment(services.program.environment);
  interpreter.standard_input = connection(services.console_flags.input_is_console);
  interpreter.standard_output = connection(services.console_flags.output_is_console);

  platform::ChildOutcome outcome;
  std::optional<int> exit_status;
  {
    HandOver hand_over(services);
    ScreenConsole screen(services.console.display(), services.renderer);
    platform::ChildRun run =
        platform::run_on_pseudo_terminal(interpreter, screen, services.keyboard_fd, services.calls);
    outcome = run.outcome;
    hand_over.keep_unread_keys(std::move(run.unread_keys));
    if (outcome == platform::ChildOutcome::ended) services.console.take_cursor_from_display();
    exit_status = screen.exit_status();
  }
  if (outcome == platform::ChildOutcome::out_of_memory) {
    fatal_error(Failure::out_of_memory,
                {interpreter.path,
                 "the command interpreter cannot be started: not enough memory "
                 "or processes"},
                site);
  }
  if (outcome == platform::ChildOutcome::not_startable) {
    fatal_error(Failure::illegal_function_call,
                {interpreter.path, "the command interpreter cannot be started"}, site);
  }
  return {std::nullopt, exit_status};
}

}  // namespace quillmark::services
