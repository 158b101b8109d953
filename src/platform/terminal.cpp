// The controlling terminal and its restoration on every way out.
#include "platform/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

namespace quillmark::platform {
namespace {

// One closing sequence, complete.
struct ClosingBytes {
  // A fixed array, because the signal handler reads it and must not depend on memory that another
  // thread is reallocating.
  std::array<char, 256> bytes{};
  std::size_t length = 0;
};

// State reachable from signal handlers: plain data only. The closing sequence is double
// buffered: a new one is written into the buffer not in use and then made the active one,
// so a signal at any moment finds a whole sequence.
struct RestoreState {
  int fd = -1;
  termios saved{};
  bool have_saved = false;
  std::array<ClosingBytes, 2> closing{};
  std::atomic<int> active_closing{0};
  // Set by the first restoration and cleared when a Terminal is constructed, so each terminal is
  // restored at most once.
  std::atomic<bool> restored{false};
};
RestoreState restore_state;
std::atomic<bool> resized{false};

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_now() {
  // The descriptor is tested first, so a call without a terminal leaves the flag alone. The
  // exchange lets just one caller through, even if a signal arrives while the destructor is
  // restoring.
  if (restore_state.fd < 0 || restore_state.restored.exchange(true)) return;
  const ClosingBytes& closing = restore_state.closing[restore_state.active_closing.load()];
  const std::size_t length = closing.length;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t written = ::write(restore_state.fd, closing.bytes.data() + done, length - done);
    // An interrupted write is tried again and a partial one goes on from where it stopped. Any
    // other failure ends the loop, but the terminal modes are still put back below.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  // Comes after the closing bytes: TCSAFLUSH waits until they have been sent, then drops unread
  // input so that leftover keys do not reach the shell.
  if (restore_state.have_saved) ::tcsetattr(restore_state.fd, TCSAFLUSH, &restore_state.saved);
}

void on_fatal_signal(int signal_number) {
  restore_now();
  // With the default action back in place, raising the signal again ends the process with a status
  // that names the signal, as its parent expects.
  std::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_resize(int) {
  resized.store(true);
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal_number :
       {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(signal_number, &action, nullptr);
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  // Lets reads and writes interrupted by a window resize carry on instead of failing with EINTR,
  // where the system can restart them.
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
  // Reaches the controlling terminal even when standard input or output is redirected. The
  // descriptor is not passed on to programs started with exec.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Terminal>(new Terminal(fd));
}

// The original modes are saved here, before raw mode can change them, and the handlers go in last
// so that they find the state filled in.
Terminal::Terminal(int fd) : fd_(fd) {
  restore_state.fd = fd;
  restore_state.have_saved = ::tcgetattr(fd, &restore_state.saved) == 0;
  restore_state.restored.store(false);
  install_handlers();
}

Terminal::~Terminal() {
  // Must come before the descriptor is set to -1, since restoring does nothing without one, and
  // before the close.
  restore();
  restore_state.fd = -1;
  ::close(fd_);
}

void Terminal::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Terminal::enter_raw_mode() {
  if (!restore_state.have_saved) return;
  // Starts from the saved modes, not the current ones, so entering twice gives the same result.
  // Without ISIG, Ctrl+C arrives as a byte instead of raising SIGINT; without ICRNL, Enter arrives
  // as carriage return. Output flags stay as they were.
  termios raw = restore_state.saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
}

void Terminal::leave_raw_mode() {
  // Leaves the restored flag unset and sends no closing sequence, so raw mode can be entered again
  // and the final restoration is still to come.
  if (restore_state.have_saved) ::tcsetattr(fd_, TCSANOW, &restore_state.saved);
}

void Terminal::set_closing_sequence(ClosingPart part, std::string_view bytes) {
  // The keyboard thread and the flow both set their parts.
  static std::mutex writing;
  static std::string keyboard_part;
  static std::string screen_part;
  const std::lock_guard lock(writing);
  (part == ClosingPart::keyboard ? keyboard_part : screen_part) = bytes;
  // Both parts are remembered between calls, so setting one keeps the other; the keyboard's bytes
  // always go out first.
  const std::string whole = keyboard_part + screen_part;
  // With buffer 0 active this picks 1, and with 1 active it picks 0. The lock keeps two threads
  // from picking the same spare buffer.
  const int next = 1 - restore_state.active_closing.load();
  ClosingBytes& closing = restore_state.closing[next];
  closing.length = std::min(whole.size(), closing.bytes.size());
  std::memcpy(closing.bytes.data(), whole.data(), closing.length);
  restore_state.active_closing.store(next);
}

void Terminal::restore() {
  restore_now();
}

bool Terminal::take_resize() {
  // Reading clears the flag, so several resizes between two calls are reported once.
  return resized.exchange(false);
}

}  // namespace quillmark::platform
