// Running the built QUILLMARK on a pseudo-terminal that the test plays: it answers the
// keyboard protocol and synchronized output queries as kitty would, and keeps
// every byte the program sends, so that a test can check what was pushed was popped.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillmark::testing {

/// How the program ended.
struct PtyProgramEnd {
  int exit_status = -1;   // when it exited
  int signal_number = 0;  // when a signal ended it
};

class ProgramOnPty {
 public:
  /// Starts build/bin/quillmark with `arguments` and `environment` in `working_directory`,
  /// with the pseudo-terminal as its controlling terminal and its standard handles.
  ProgramOnPty(const std::filesystem::path& working_directory,
               const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);
  ~ProgramOnPty();
  ProgramOnPty(const ProgramOnPty&) = delete;
  ProgramOnPty& operator=(const ProgramOnPty&) = delete;

  pid_t program_id() const { return process_; }

  /// Everything the program sent to the terminal so far.
  std::string transcript() const;
  /// Waits until the transcript holds each of `pieces`, in that order.
  bool wait_for(const std::vector<std::string_view>& pieces, std::chrono::milliseconds timeout);
  /// Types bytes as the user would.
  void type(std::string_view bytes) const;

  std::optional<PtyProgramEnd> wait_for_end(std::chrono::milliseconds timeout);

  /// The terminal's settings as they were before the program started, and now.
  const termios& settings_before() const { return settings_before_; }
  termios settings_now() const;

 private:
  void read_terminal();

  int master_ = -1;
  int slave_ = -1;  // kept open, so the settings can be read after the program ends
  pid_t process_ = -1;
  termios settings_before_{};
  std::optional<PtyProgramEnd> end_;
  mutable std::mutex transcript_mutex_;
  std::string transcript_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

/// How often `piece` occurs in `text`.
std::size_t count_of(std::string_view text, std::string_view piece);

/// The same terminal settings: modes and control characters.
bool same_settings(const termios& left, const termios& right);

}  // namespace quillmark::testing
