// Running a command line through the command interpreter.
#include "services/run_command.h"

#include <algorithm>
#include <string>

#include "core/failure.h"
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
};

/// The machine handed to the command: the keys handed over and the hardware cursor put at
/// the console's position (shown only once the command uses the console); given back,
/// whichever way the run ends.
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
    services_.keyboard.resume();
  }
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

 private:
  const CommandServices& services_;
  platform::Cursor saved_cursor_;
};

}  // namespace

void run_command(const CommandServices& services, std::string_view command_text,
                 std::source_location site) {
  if (command_text.size() > longest_command_text) fatal_error(Failure::illegal_function_call, site);

  const std::string dos_path = interpreter_dos_path(services.program.environment);
  std::optional<std::string> host_path = interpreter_host_path(
      dos_path, services.resolve_host_path, services.program.companion_directory);
  if (!host_path) fatal_error(Failure::illegal_function_call, site);

  platform::ChildProgram interpreter;
  interpreter.path = std::move(*host_path);
  // An empty text would be an empty command tail: the interpreter then starts for
  // interactive use, as under DOS.
  if (!command_text.empty()) interpreter.arguments = {"/C", std::string(command_text)};
  interpreter.environment = child_environment(services.program.environment);
  interpreter.standard_input = connection(services.console_flags.input_is_console);
  interpreter.standard_output = connection(services.console_flags.output_is_console);

  platform::ChildOutcome outcome;
  {
    const HandOver hand_over(services);
    ScreenConsole screen(services.console.display(), services.renderer);
    outcome =
        platform::run_on_pseudo_terminal(interpreter, screen, services.keyboard_fd,
                                         services.process_calls, services.resident_interpreter);
    if (outcome == platform::ChildOutcome::ended) services.console.take_cursor_from_display();
  }
  if (outcome == platform::ChildOutcome::out_of_memory) fatal_error(Failure::out_of_memory, site);
  if (outcome == platform::ChildOutcome::not_startable)
    fatal_error(Failure::illegal_function_call, site);
}

}  // namespace quillmark::services
