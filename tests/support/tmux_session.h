// A private tmux server with one 80x25 window running a program in a terminal of its own:
// the end-to-end tests type into it, watch its screen and read its exit status.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tmux_screen.h"

namespace quillmark::testing {

/// What to run in the window.
struct TmuxProgram {
  std::filesystem::path working_directory;
  /// The program's whole environment, as NAME=value; nothing else is inherited.
  std::vector<std::string> environment;
  /// The program and its arguments, passed as they are (no shell word splitting).
  std::vector<std::string> arguments;
  /// The window's size.
  int columns = 80;
  int rows = 25;
};

using ScreenCondition = std::function<bool(const ScreenPicture&)>;

/// Owns the server: it is started by the constructor and killed by the destructor. The
/// window has exactly the program's rows (no status line) and no escape delay.
class TmuxSession {
 public:
  explicit TmuxSession(const TmuxProgram& program);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// Keys by tmux name: "F10", "C-c", "Enter", "Escape", "x".
  void send_keys(const std::vector<std::string>& keys);
  /// Text typed as it is, character by character (send-keys -l).
  void send_text(std::string_view text);
  /// `text` pasted as a terminal pastes it: in one burst, between the bracketed paste
  /// markers when the program asked for them (paste-buffer -p), line feeds as CR.
  void paste(std::string_view text);
  /// Makes the window `columns` by `rows`, as a user resizing the terminal.
  void resize(int columns, int rows);
  /// The pane's lines as plain text (UTF-8), lines the terminal wrapped joined, the
  /// scrollback before them if asked.
  enum class History { without, with };
  std::vector<std::string> capture_lines(History history = History::without);

  ScreenPicture capture();
  /// Looks at the screen every 20 ms until `condition` holds; the picture that satisfied
  /// it, or nothing after `timeout`.
  std::optional<ScreenPicture> wait_for(const ScreenCondition& condition,
                                        std::chrono::milliseconds timeout);
  /// The last picture captured, for failure messages.
  const ScreenPicture& last_picture() const { return last_picture_; }

  /// Waits until the program in the window has read every byte sent to its terminal;
  /// false if some are still unread after `timeout`.
  bool wait_until_input_read(std::chrono::milliseconds timeout);

  /// The program's exit status once it has ended.
  std::optional<int> exit_status() const;
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

 private:
  std::vector<std::string> tmux_command(std::vector<std::string> arguments) const;

  std::string socket_name_;
  std::filesystem::path control_directory_;
  ScreenPicture last_picture_;
};

}  // namespace quillmark::testing
