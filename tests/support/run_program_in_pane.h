// Running the built QUILLMARK from a shell in a tmux pane, the way a user does, with the
// terminal's settings written down before and after it and a line read by the shell after
// it: what it takes to see whether a way out gave the terminal back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace quillmark::testing {

/// The text the shell writes once the program has ended, before it reads a line.
inline constexpr std::string_view pane_prompt = "PROMPT>";

class ProgramInPane {
 public:
  /// Starts a shell in a new tmux pane in `working_directory` that runs
  /// `stty -a`, build/bin/quillmark with `arguments` and `environment`, `stty -a` again,
  /// writes the prompt and reads one line.
  ProgramInPane(const std::filesystem::path& working_directory,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment);

  TmuxSession& session() { return session_; }

  /// The program's process id once it has started.
  std::optional<pid_t> program_id(std::chrono::milliseconds timeout);
  /// The picture once the shell's prompt is shown after the program.
  std::optional<ScreenPicture> wait_for_prompt(std::chrono::milliseconds timeout);
  /// The row where the prompt stands in `picture`, 0 when it is not shown.
  static int prompt_row(const ScreenPicture& picture);

  /// The exit status the shell saw (128 + the signal for a program a signal ended).
  std::optional<int> program_status() const;
  /// `stty -a` before and after the program.
  std::string settings_before() const;
  std::string settings_after() const;

  /// Types `text` and Enter at the prompt; what the shell's `read` got, once it has it.
  std::optional<std::string> line_read_after(std::string_view text,
                                             std::chrono::milliseconds timeout);
  /// Pastes `text` and a line break at the prompt; what the shell's `read` got. Bracketed
  /// paste left on would bring its start marker into the line.
  std::optional<std::string> line_pasted_after(std::string_view text,
                                               std::chrono::milliseconds timeout);

 private:
  std::filesystem::path file(std::string_view name) const { return directory_ / name; }

  std::filesystem::path directory_;
  TmuxSession session_;
};

}  // namespace quillmark::testing
