// Starting a host program on a pseudo-terminal, and carrying its console until it ends.
#include "dos/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <span>

#include "dos/console_reader.h"
#include "host/argument_vector.h"
#include "host/descriptor_io.h"
#include "host/owned_descriptor.h"

namespace quillmark::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Output is shown at most this often while it arrives.
constexpr milliseconds show_interval{20};
// Once the child has exited, output still arriving (from a program it left running with
// the pseudo-terminal open) is carried until none has come for this long.
constexpr milliseconds quiet_after_exit{100};
// How often the child is looked at while output cannot tell that it ended.
constexpr milliseconds exit_check_interval{50};
// A child silent for this long is looked at, every exit check, for a wait on its console.
constexpr milliseconds silent_before_reader_check{100};
// While typed bytes wait for the child, it is looked at this often for a wait on its
// console (each look reads /proc, a few milliseconds); also the least time between two
// lines given to it, so that the one given has reached it before it is seen waiting again.
constexpr milliseconds key_check_interval{50};
// The most typed bytes held here for the child; more wait in the keyboard's pipe.
constexpr std::size_t held_keys_capacity = 4096;
// Ctrl+C: given at once, as it interrupts whether the child reads or not.
constexpr char interrupt_key = '\x03';

/// Puts a terminal in raw mode while it lives, so every typed byte (Ctrl+C included)
/// reaches the child's own line discipline instead of acting on this program.
class RawKeyboard {
 public:
  explicit RawKeyboard(int fd) : fd_(fd) {
    if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    raw.c_oflag = saved_.c_oflag;  // the renderer's output stays as it was
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    changed_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawKeyboard() {
    if (changed_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
};

ChildOutcome outcome_for_start_error(const HostError& failure) {
  return failure.error == ENOMEM || failure.error == EAGAIN ? ChildOutcome::out_of_memory
                                                            : ChildOutcome::not_startable;
}

/// A started program: ended when its process has.
class ProcessEnd {
 public:
  ProcessEnd(pid_t process, HostCalls& calls) : process_(process), calls_(calls) {}
  /// Whether it has ended; waits for that when `wait`.
  bool ended(bool wait) {
    int status = 0;
    HostResult<pid_t> waited = calls_.wait_for_child(process_, wait ? 0 : WNOHANG, &status);
    while (wait && !waited && waited.error().error == EINTR)
      waited = calls_.wait_for_child(process_, 0, &status);
    if (waited && *waited == process_) {
      // A signal's end is told as shells tell it: 128 and the signal's number.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    return !waited && waited.error().error == ECHILD;
  }
  /// Its exit status once it has ended; nothing when that could not be seen.
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  pid_t process_;
  HostCalls& calls_;
  std::optional<int> exit_status_;
};

/// The parent's side of a run: output from the master to the console, typed bytes from
/// the keyboard to the master, until the child has exited and its output has ended.
class Carrier {
 public:
  Carrier(int master, ProcessEnd& end, pid_t session, dev_t terminal, std::string terminal_path,
          ChildConsole& console, int keyboard_fd, HostCalls& calls)
      : master_(master),
        end_(end),
        session_(session),
        terminal_(terminal),
        terminal_path_(std::move(terminal_path)),
        console_(console),
        keyboard_fd_(keyboard_fd),
        calls_(calls) {}

  void run();
  /// The typed bytes read from the keyboard that the child never read, in order.
  std::string unread_keys() const { return given_back_ + to_child_ + held_keys_; }

 private:
  milliseconds poll_timeout(Clock::time_point now) const;
  bool keys_wait_for_reader() const;
  bool given_keys_unread() const;
  void take_back_given_keys();
  void read_output(Clock::time_point now);
  void read_keys();
  void give_keys(std::size_t count);
  void write_keys();
  void look_for_reader(Clock::time_point now);

  int master_;
  ProcessEnd& end_;
  pid_t session_;              // the command's session, whose processes may read its console
  dev_t terminal_;             // the pseudo-terminal's device, as the child's handles show it
  std::string terminal_path_;  // the child's side of it, to see what it has not read yet
  bool console_used_ = false;  // written to, or seen waiting to be read
  ChildConsole& console_;
  int keyboard_fd_;
  HostCalls& calls_;
  bool child_exited_ = false;
  bool output_ended_ = false;
  bool unshown_ = false;
  bool keys_refused_ = false;  // the child's side took no more
  std::string held_keys_;      // typed, waiting for the child to read its console
  std::string to_child_;       // given to the child, not yet taken by its side
  bool keys_given_ = false;
  std::string given_back_;  // given, and left unread when the child ended
  Clock::time_point started_ = Clock::now();
  Clock::time_point last_reader_check_ = Clock::now();
  Clock::time_point last_show_ = Clock::now();
  Clock::time_point last_activity_ = Clock::now();
};

milliseconds Carrier::poll_timeout(Clock::time_point now) const {
  milliseconds timeout = exit_check_interval;
  const auto until = [now](Clock::time_point moment) {
    return std::max(milliseconds{0}, std::chrono::ceil<milliseconds>(moment - now));
  };
  if (unshown_) timeout = std::min(timeout, until(last_show_ + show_interval));
  if (child_exited_) timeout = std::min(timeout, until(last_activity_ + quiet_after_exit));
  if (keys_wait_for_reader())
    timeout = std::min(timeout, until(last_reader_check_ + key_check_interval));
  return timeout;
}

bool Carrier::keys_wait_for_reader() const {
  return !held_keys_.empty() && to_child_.empty() && !keys_refused_ && !child_exited_;
}

void Carrier::run() {
  while (!output_ended_) {
    Clock::time_point now = Clock::now();
    if (!child_exited_ && end_.ended(false)) {
      child_exited_ = true;
      last_activity_ = now;
      take_back_given_keys();
    }
    if (child_exited_ && now - last_activity_ >= quiet_after_exit) break;

    // The output and the keys.
    std::array<pollfd, 2> watched{};
    watched[0] = {master_, static_cast<short>(POLLIN | (to_child_.empty() ? 0 : POLLOUT)), 0};
    // Keys are read while there is room for them; after the child's end they stay where
    // they are, for whatever reads the console next.
    const bool keys_wanted = held_keys_.size() < held_keys_capacity && !child_exited_;
    watched[1] = {keys_wanted ? keyboard_fd_ : -1, POLLIN, 0};
    const HostResult<int> ready =
        calls_.wait_until_ready(watched, static_cast<int>(poll_timeout(now).count()));
    if (!ready && ready.error().error != EINTR) break;
    now = Clock::now();
    if (ready && *ready > 0) {
      if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) read_output(now);
      if (watched[0].revents & POLLOUT) write_keys();
      if (watched[1].revents != 0) read_keys();
    }
    look_for_reader(now);
    if (unshown_ && now - last_show_ >= show_interval) {
      console_.show();
      unshown_ = false;
      last_show_ = now;
    }
  }
  // The output can end (the child closed its console) while the child still runs.
  if (!child_exited_) {
    end_.ended(true);
    take_back_given_keys();
  }
  console_.show();
}

void Carrier::look_for_reader(Clock::time_point now) {
  // For the cursor: a silent child that has not used its console yet. For the keys: one
  // that has keys waiting.
  const bool for_cursor = !console_used_ && now - started_ >= silent_before_reader_check &&
                          now - last_reader_check_ >= exit_check_interval;
  const bool for_keys = keys_wait_for_reader() && now - last_reader_check_ >= key_check_interval;
  if (child_exited_ || !(for_cursor || for_keys)) return;
  last_reader_check_ = now;
  if (!session_reads_terminal(session_, terminal_, calls_)) return;
  if (!console_used_) {
    console_used_ = true;
    console_.input_awaited();
    console_.show();
    last_show_ = now;
  }
  // One line at a time: what the child does not read stays typed ahead, and a line shows
  // (echoed) once the child asks for it, not before its question.
  if (for_keys && !given_keys_unread()) {
    const std::size_t line_end = held_keys_.find('\r');
    give_keys(line_end == std::string::npos ? held_keys_.size() : line_end + 1);
  }
}

void Carrier::read_output(Clock::time_point now) {
  std::array<char, 4096> buffer;
  for (int round = 0; round < 16; ++round) {
    const HostResult<std::size_t> count = calls_.read_file(master_, buffer.data(), buffer.size());
    if (count && *count > 0) {
      console_.output(std::string_view(buffer.data(), *count));
      console_used_ = true;
      unshown_ = true;
      last_activity_ = now;
      continue;
    }
    if (!count && (count.error().error == EAGAIN || count.error().error == EINTR)) return;
    // EIO: every holder of the pseudo-terminal's other side has closed it.
    output_ended_ = true;
    return;
  }
}

void Carrier::read_keys() {
  std::array<char, 256> buffer;
  const HostResult<std::size_t> count =
      calls_.read_file(keyboard_fd_, buffer.data(), buffer.size());
  if (count && *count > 0) {
    held_keys_.append(buffer.data(), *count);
    const std::size_t interrupt = held_keys_.rfind(interrupt_key);
    if (interrupt != std::string::npos) give_keys(interrupt + 1);
  } else if (count || (count.error().error != EAGAIN && count.error().error != EINTR)) {
    keyboard_fd_ = -1;  // nothing more will come from it
  }
}

// Whether the child's side holds a line given to it (or, in raw mode, any byte) that no
// process has read yet: the line it was seen waiting for may not have reached it yet.
// Without the side's name (no /proc) nothing is seen, and a line goes at every look.
bool Carrier::given_keys_unread() const {
  const HostResult<int> opened =
      calls_.open_file(terminal_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (!opened) return false;
  const OwnedDescriptor side(*opened);
  int unread = 0;
  return ::ioctl(side.get(), FIONREAD, &unread) == 0 && unread > 0;
}

// The child's side keeps its queue after the child has ended: what it was given and did
// not read (a key beyond the one a program in raw mode asked for, a line it was given and
// then ended without) is read back from it, with line input off so that a line not
// finished is readable too.
void Carrier::take_back_given_keys() {
  if (!keys_given_) return;
  const HostResult<int> opened =
      calls_.open_file(terminal_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (!opened) return;
  const OwnedDescriptor side(*opened);
  termios settings{};
  if (::tcgetattr(side.get(), &settings) != 0) return;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(side.get(), TCSANOW, &settings) != 0) return;
  std::array<char, 256> buffer;
  for (;;) {
    const HostResult<std::size_t> count =
        calls_.read_file(side.get(), buffer.data(), buffer.size());
    if (!count || *count == 0) break;
    given_back_.append(buffer.data(), *count);
  }
}

void Carrier::give_keys(std::size_t count) {
  if (keys_refused_) return;
  keys_given_ = true;
  to_child_.append(held_keys_, 0, count);
  held_keys_.erase(0, count);
  write_keys();
}

void Carrier::write_keys() {
  if (to_child_.empty()) return;
  // Non-blocking: what the child's side cannot take now waits for the next POLLOUT.
  const HostResult<std::size_t> count =
      calls_.write_file(master_, to_child_.data(), to_child_.size());
  if (count) {
    to_child_.erase(0, *count);
  } else if (count.error().error != EAGAIN && count.error().error != EINTR) {
    keys_refused_ = true;  // the child's side is gone: the keys stay unread
    held_keys_.insert(0, to_child_);
    to_child_.clear();
  }
}

// The parent's side of the whole run, the keyboard raw while it lasts. `master` does not
// block. Returns the typed bytes the child never read.
std::string carry(int master, ProcessEnd& end, pid_t session, dev_t terminal,
                  std::string terminal_path, ChildConsole& console, int keyboard_fd,
                  HostCalls& calls) {
  const RawKeyboard raw_keyboard(keyboard_fd);
  Carrier carrier(master, end, session, terminal, std::move(terminal_path), console, keyboard_fd,
                  calls);
  carrier.run();
  return carrier.unread_keys();
}

}  // namespace

void set_child_terminal_modes(int slave) {
  // A terminal's line input: keys echoed as the child reads them (F10 never comes here, as
  // the program catches it), Backspace erasing, Ctrl+C interrupting. The echo of Enter is
  // a line feed, which only output processing turns into a new line; with it a host
  // program's LF line ends show as on a terminal, and a CR LF (as CR CR LF) still ends
  // one line.
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    settings.c_iflag |= ICRNL;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ISIG | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    ::tcsetattr(slave, TCSANOW, &settings);
  }
}

ChildRun run_on_pseudo_terminal(const ChildProgram& program, ChildConsole& console, int keyboard_fd,
                                HostCalls& calls) {
  const HostResult<PseudoTerminalEnds> terminal =
      calls.open_pseudo_terminal(child_terminal_rows, child_terminal_columns);
  if (!terminal) return {outcome_for_start_error(terminal.error()), {}};
  OwnedDescriptor master(terminal->master);
  OwnedDescriptor slave(terminal->slave);
  set_child_terminal_modes(slave.get());
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  const HostResult<struct stat> slave_status = calls.descriptor_status(slave.get());
  const dev_t terminal_device = slave_status ? slave_status->st_rdev : 0;

  std::vector<std::string> argument_strings{program.path};
  argument_strings.insert(argument_strings.end(), program.arguments.begin(),
                          program.arguments.end());
  const ArgumentVector arguments(std::move(argument_strings));
  const ArgumentVector environment(program.environment);

  // The child opens the terminal afresh by its descriptor here: that open, in the child's
  // new session, makes it the controlling terminal, so that Ctrl+C typed to it interrupts
  // the child and nothing else. Only the console handles stay open in the child.
  const std::string terminal_path = "/proc/self/fd/" + std::to_string(slave.get());
  HostCalls::TerminalHandles handles;
  handles.terminal_path = terminal_path.c_str();
  handles.input = program.standard_input == HandleConnection::pseudo_terminal;
  handles.output = program.standard_output == HandleConnection::pseudo_terminal;
  const HostResult<pid_t> started =
      calls.spawn_on_terminal(program.path.c_str(), arguments.get(), environment.get(), handles);
  if (!started) return {outcome_for_start_error(started.error()), {}};
  // The child's side by name: held open here, it would keep the run from seeing the end.
  HostResult<std::string> side_name = calls.read_link(terminal_path.c_str());
  slave.reset();
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  ProcessEnd end(*started, calls);
  ChildRun run{ChildOutcome::ended, carry(master.get(), end, *started, terminal_device,
                                          side_name ? std::move(*side_name) : std::string(),
                                          console, keyboard_fd, calls)};
  if (const std::optional<int> status = end.exit_status()) console.ended(*status);
  return run;
}

}  // namespace quillmark::platform
