// The private tmux server.
#include "tmux_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "program_process.h"
#include "tmux_host_command.h"

namespace quillmark::testing {
namespace {

// The pause between two looks in wait_for and wait_for_exit.
constexpr std::chrono::milliseconds poll_interval{20};
constexpr const char* session_name = "quillmark";

/// A word for sh, in single quotes.
std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (const char character : word) {
    if (character == '\'') {
      // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += character;
    }
  }
  return out + "'";
}

// The process id keeps test programs running side by side apart, and the counter keeps sessions
// within one program apart.
std::string unique_socket_name() {
  static std::atomic<int> counter{0};
  return "quillmark-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// mkdtemp replaces the X's in place, so `pattern` must be writable and afterwards holds the name
// of the directory it made.
std::filesystem::path make_control_directory() {
  std::string pattern = "/tmp/qmtmuxXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a directory for the tmux session");
  return pattern;
}

// The window's command: the program in its directory with exactly its environment, its
// exit status written when it ends, and then a process that keeps the window (and the last
// picture) until the server goes.
std::string window_script(const TmuxProgram& program, const std::filesystem::path& status_file) {
  std::ostringstream script;
  // If the directory cannot be entered, the script ends before any status is written, and
  // exit_status() stays empty.
  script << "cd " << shell_quoted(program.working_directory.string()) << " || exit 1\n";
  script << "env -i";
  // Whatever runs in the window (the program, or a shell that starts it) keeps its journals
  // in the test's scratch state directory.
  for (const std::string& variable : with_scratch_state(program.environment))
    script << ' ' << shell_quoted(variable);
  // The arguments must follow the variables: env takes leading NAME=value words as settings and
  // the first other word as the program to run.
  for (const std::string& argument : program.arguments) script << ' ' << shell_quoted(argument);
  // The status goes to a second name first and is then renamed within the same directory, so
  // exit_status() finds either no file or a complete one, never one that is still being written.
  script << "\necho $? > " << shell_quoted(status_file.string() + ".new") << " && mv "
         << shell_quoted(status_file.string() + ".new") << ' ' << shell_quoted(status_file.string())
         << "\n";
  script << "exec sleep 2147483647\n";
  return script.str();
}

}  // namespace

// The control directory holds the window's script and, later, the status file. Both members are
// set before the body runs, since tmux_command needs the socket name.
TmuxSession::TmuxSession(const TmuxProgram& program)
    : socket_name_(unique_socket_name()), control_directory_(make_control_directory()) {
  const std::filesystem::path script_path = control_directory_ / "window.sh";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before tmux has sh read it.
  std::ofstream(script_path) << window_script(program, control_directory_ / "status");
  // One tmux call carries all the commands, in order: the options are set before the session is
  // created, so its window gets every row asked for from the start.
  const HostCommandResult started = run_host_command(tmux_command({"start-server",
                                                                   ";",
                                                                   "set",
                                                                   "-g",
                                                                   "status",
                                                                   "off",
                                                                   ";",
                                                                   "set",
                                                                   "-g",
                                                                   "escape-time",
                                                                   "0",
                                                                   ";",
                                                                   "new-session",
                                                                   "-d",
                                                                   "-s",
                                                                   session_name,
                                                                   "-x",
                                                                   std::to_string(program.columns),
                                                                   "-y",
                                                                   std::to_string(program.rows),
                                                                   "sh " + script_path.string()}));
  if (started.exit_status != 0) {
    // The destructor does not run when a constructor throws, so the directory has to be removed
    // here.
    std::filesystem::remove_all(control_directory_);
    throw std::runtime_error("tmux did not start");
  }
}

// The server goes first, ending the window that uses the directory. The error_code overload keeps
// a failed removal from throwing out of the destructor.
TmuxSession::~TmuxSession() {
  run_host_command(tmux_command({"kill-server"}));
  std::error_code ignored;
  std::filesystem::remove_all(control_directory_, ignored);
}

// Every tmux call goes through here. The private socket (-L) keeps commands, kill-server above
// all, away from a tmux the user is running, and /dev/null as configuration keeps the user's
// settings out.
std::vector<std::string> TmuxSession::tmux_command(std::vector<std::string> arguments) const {
  std::vector<std::string> command{"tmux", "-u", "-L", socket_name_, "-f", "/dev/null"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"send-keys", "-t", session_name};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  run_host_command(tmux_command(arguments));
}

// With -l the word Enter is typed as five letters; send_keys would press the key.
void TmuxSession::send_text(std::string_view text) {
  run_host_command(tmux_command({"send-keys", "-t", session_name, "-l", std::string(text)}));
}

// The -- lets the text begin with a dash without being taken for an option. The named buffer is
// deleted once pasted (-d), so nothing is left for a later paste.
void TmuxSession::paste(std::string_view text) {
  run_host_command(
      tmux_command({"set-buffer", "-b", "quillmark", "--", std::string(text), ";", "paste-buffer",
                    "-p", "-d", "-b", "quillmark", "-t", session_name}));
}

void TmuxSession::resize(int columns, int rows) {
  run_host_command(tmux_command({"resize-window", "-t", session_name, "-x", std::to_string(columns),
                                 "-y", std::to_string(rows)}));
}

// A start line of - means the beginning of the scrollback; without it only the visible screen is
// returned.
std::vector<std::string> TmuxSession::capture_lines(History history) {
  std::vector<std::string> arguments{"capture-pane", "-p", "-J", "-t", session_name};
  if (history == History::with) arguments.insert(arguments.end(), {"-S", "-"});
  const std::string output = run_host_command(tmux_command(arguments)).output;
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The output is one line with the cursor, then the cells. Without a line feed in it, the picture
// is blank.
ScreenPicture TmuxSession::capture() {
  // One call for both, so that cells and cursor belong to the same moment.
  const HostCommandResult result = run_host_command(tmux_command(
      {"display-message", "-p", "-t", session_name, "#{cursor_x} #{cursor_y} #{cursor_flag}", ";",
       "capture-pane", "-p", "-e", "-N", "-t", session_name}));
  const std::size_t line_end = result.output.find('\n');
  ScreenPicture picture = parse_tmux_capture(
      line_end == std::string::npos ? std::string_view{}
                                    : std::string_view(result.output).substr(line_end + 1));
  int cursor_x = 0;
  int cursor_y = 0;
  int cursor_flag = 0;
  // If the numbers cannot be read the cursor stays at 0, 0 and hidden. tmux counts from 0 and the
  // picture from 1, so "0 24 1" means column 1, row 25, shown.
  std::istringstream(result.output.substr(0, line_end)) >> cursor_x >> cursor_y >> cursor_flag;
  picture.cursor_visible = cursor_flag != 0;
  picture.cursor_column = cursor_x + 1;
  picture.cursor_row = cursor_y + 1;
  // Every look is kept, so after a wait_for that timed out last_picture() shows the screen that
  // failed the condition.
  last_picture_ = picture;
  return picture;
}

// Opens the pane's terminal by its device name and asks the kernel how many input bytes are still
// waiting there.
bool TmuxSession::wait_until_input_read(std::chrono::milliseconds timeout) {
  std::string terminal =
      run_host_command(tmux_command({"display-message", "-p", "-t", session_name, "#{pane_tty}"}))
          .output;
  // tmux ends its answer with a line feed, which would otherwise become part of the device name.
  while (!terminal.empty() && (terminal.back() == '\n' || terminal.back() == '\r'))
    terminal.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the test process's controlling terminal.
  const int descriptor = ::open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int unread = -1;
  for (;;) {
    // A failed query counts as -1, which ends the loop and makes the result false.
    if (::ioctl(descriptor, FIONREAD, &unread) != 0) unread = -1;
    if (unread <= 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(descriptor);
  return unread == 0;
}

// The condition is tried before the deadline, so even a zero timeout gets one look. A slow capture
// can make the wait run past `timeout`.
std::optional<ScreenPicture> TmuxSession::wait_for(const ScreenCondition& condition,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ScreenPicture picture = capture();
    if (condition(picture)) return picture;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll_interval);
  }
}

// While the file does not exist the read fails, which gives the empty result.
std::optional<int> TmuxSession::exit_status() const {
  std::ifstream status(control_directory_ / "status");
  int value = 0;
  if (status >> value) return value;
  return std::nullopt;
}

// Reads the status before checking the deadline, so a program that has already ended is reported
// even with a zero timeout.
std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = exit_status()) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace quillmark::testing
