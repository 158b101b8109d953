// The controlling terminal and its restoration on every way out.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/descriptor_io.h"
#include "host/host_calls.h"

namespace quillmark::platform {
namespace {

// One closing sequence, complete.
struct ClosingBytes {
  std::array<char, 256> bytes{};
  std::size_t length = 0;
};

// State reachable from signal handlers: plain data only. The closing sequence is double
// buffered: a new one is written into the buffer not in use and then made the active one,
// so a signal at any moment finds a whole sequence.
struct RestoreState {
  std::atomic<int> fd{-1};
  termios saved{};
  bool have_saved = false;
  std::array<ClosingBytes, 2> closing{};
  std::atomic<int> active_closing{0};
  std::atomic<bool> restored{false};
  std::atomic<bool> fresh_line{false};
};
RestoreState restore_state;
std::atomic<bool> resized{false};
// The pipe that a resize wakes the keyboard's reader through. It lives as long as the
// process, so that the signal handler never writes to a descriptor closed or reused.
std::atomic<int> resize_notice_write{-1};
int resize_notice_read = -1;

// Async-signal-safe: write(2) and tcsetattr(3) only. A failed write is not reported: this
// runs on the way out, from signal handlers too, when there is no one left to tell.
void restore_now() {
  const int fd = restore_state.fd.load();
  if (fd < 0 || restore_state.restored.exchange(true)) return;
  const ClosingBytes& closing = restore_state.closing[restore_state.active_closing.load()];
  static_cast<void>(write_all(fd, std::as_bytes(std::span(closing.bytes.data(), closing.length))));
  if (restore_state.fresh_line.load())
    static_cast<void>(write_all(fd, std::as_bytes(std::span("\r\n", 2))));
  if (restore_state.have_saved) ::tcsetattr(fd, TCSAFLUSH, &restore_state.saved);
}

void on_fatal_signal(int signal_number) {
  const int saved_errno = errno;
  restore_now();
  std::signal(signal_number, SIG_DFL);
  // Blocked while this handler runs, the signal raised ends the program as it returns;
  // until then the interrupted code finds errno as it left it.
  ::raise(signal_number);
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  resized.store(true);
  const int notice = resize_notice_write.load();
  if (notice >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(notice, &byte, 1);
  }
  errno = saved_errno;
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
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
  const char* type = std::getenv("TERM");
  if (type != nullptr && std::string_view(type) == "dumb") return nullptr;
  OwnedDescriptor fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd || !::isatty(fd.get())) return nullptr;
  return std::unique_ptr<Terminal>(new Terminal(std::move(fd)));
}

Terminal::Terminal(OwnedDescriptor fd) : fd_(std::move(fd)) {
  restore_state.fd = fd_.get();
  restore_state.have_saved = ::tcgetattr(fd_.get(), &restore_state.saved) == 0;
  restore_state.restored.store(false);
  // Without the pipe a resize is still shown, at the next frame. A full pipe only means
  // that a wake is already on its way.
  if (resize_notice_read < 0) {
    if (HostResult<std::array<int, 2>> notice = host_calls().make_pipe(O_CLOEXEC | O_NONBLOCK)) {
      resize_notice_read = (*notice)[0];
      resize_notice_write.store((*notice)[1]);
    }
  }
  install_handlers();
}

Terminal::~Terminal() {
  restore();
  restore_state.fd = -1;
}

HostResult<> Terminal::write(std::string_view bytes) const {
  return write_all(fd_.get(), std::as_bytes(std::span(bytes.data(), bytes.size())));
}

void Terminal::enter_raw_mode() {
  if (!restore_state.have_saved) return;
  termios raw = restore_state.saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_.get(), TCSANOW, &raw);
}

void Terminal::set_closing_sequence(ClosingPart part, std::string_view bytes) {
  // The keyboard thread and the flow both set their parts.
  static std::mutex writing;
  static std::string keyboard_part;
  static std::string screen_part;
  const std::lock_guard lock(writing);
  // Once the restoration has begun (a signal handler, perhaps on the other thread, is
  // sending the active sequence), the buffers stay as they are: a second change would
  // write into the one being sent. The sequence is sent only once anyway.
  if (restore_state.restored.load()) return;
  (part == ClosingPart::keyboard ? keyboard_part : screen_part) = bytes;
  const std::string whole = keyboard_part + screen_part;
  const int next = 1 - restore_state.active_closing.load();
  ClosingBytes& closing = restore_state.closing[next];
  closing.length = std::min(whole.size(), closing.bytes.size());
  std::memcpy(closing.bytes.data(), whole.data(), closing.length);
  restore_state.active_closing.store(next);
}

void Terminal::end_on_fresh_line() {
  restore_state.fresh_line.store(true);
}

void Terminal::restore() {
  restore_now();
}

bool Terminal::take_resize() {
  return resized.exchange(false);
}

int Terminal::resize_fd() const {
  return resize_notice_read;
}

std::optional<TerminalSize> Terminal::size() const {
  winsize window{};
  if (::ioctl(fd_.get(), TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
    return std::nullopt;
  return TerminalSize{window.ws_col, window.ws_row};
}

}  // namespace quillmark::platform
