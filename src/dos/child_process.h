// Runs a host program on a pseudo-terminal of the program's own: what it writes there is
// carried to the screen, what the user types is passed to it, and the caller waits until
// it and its output have ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_calls.h"

namespace quillmark::platform {

/// The size the child's pseudo-terminal reports: the PC text screen.
inline constexpr int child_terminal_rows = 25;
inline constexpr int child_terminal_columns = 80;

/// How one of the child's standard handles is connected.
enum class HandleConnection : std::uint8_t {
  pseudo_terminal,  // the child's console: the pseudo-terminal
  inherited,        // passed on as the program has it (a redirection made at start)
};

/// What to start. Standard error is always the pseudo-terminal.
struct ChildProgram {
  std::string path;                      // host path of the program
  std::vector<std::string> arguments;    // after the program's own name
  std::vector<std::string> environment;  // "NAME=value" each, exactly as the child gets them
  HandleConnection standard_input = HandleConnection::pseudo_terminal;
  HandleConnection standard_output = HandleConnection::pseudo_terminal;
};

/// Where the child's console output goes.
class ChildConsole {
 public:
  virtual ~ChildConsole() = default;
  /// Bytes exactly as the child wrote them to its console.
  virtual void output(std::string_view bytes) = 0;
  /// Brings what is shown up to date; called while output arrives and once at the end.
  virtual void show() = 0;
  /// Called once, if the child, before it has written anything, is seen waiting to read
  /// its console.
  virtual void input_awaited() {}
  /// Called once the child has ended, with its exit status (128 and the signal's number
  /// for a child ended by a signal).
  virtual void ended(int /*exit_status*/) {}
};

/// How a run ended. The child's own exit status goes to its console (`ended`).
enum class ChildOutcome : std::uint8_t {
  ended,          // it ran, and it and its output have ended
  out_of_memory,  // it could not be started for lack of memory or processes
  not_startable,  // it could not be started for another reason (missing, not executable)
};

/// A run's outcome, and the typed bytes taken from the keyboard that the child never read
/// (never given to it, or given and left in its terminal): they belong to whatever reads
/// the console next, in this order.
struct ChildRun {
  ChildOutcome outcome = ChildOutcome::ended;
  std::string unread_keys;
};

/// Puts a child's pseudo-terminal in the modes of a terminal: typed keys echoed as the
/// child reads them, and its line ends shown as new lines (LF as CR LF), so that a typed
/// answer's Enter ends its line.
void set_child_terminal_modes(int slave);

/// Starts `program` and carries its console until it has ended. `keyboard_fd` is where
/// typed bytes come from (the terminal, put in raw mode for the run when it is one), or
/// -1 for none. Typed bytes reach the child only while it is seen waiting to read its
/// console, a line at a time, as keys wait in the PC's buffer for a program that reads
/// them; Ctrl+C goes at once, with those before it, so that it interrupts. Whether the
/// program started is known before any of its output is passed on. The program's output
/// is shown at most every 20 ms while it arrives, and at the end.
ChildRun run_on_pseudo_terminal(const ChildProgram& program, ChildConsole& console, int keyboard_fd,
                                HostCalls& calls);

}  // namespace quillmark::platform
