// The keyboard thread on the terminal. Its system calls (poll, read, write to the wake
// pipe) sit in the helpers at the top, so a failing terminal is handled in one place.
#include "terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/descriptor_io.h"
#include "terminal/legacy_key_bytes.h"

namespace quillmark::platform {
namespace {

constexpr std::chrono::milliseconds query_timeout{1000};
constexpr std::chrono::milliseconds closing_timeout{200};
constexpr std::string_view protocol_query = "\x1b[?u";
constexpr std::string_view device_attributes_query = "\x1b[c";
// DECRQM for synchronized output (private mode 2026).
constexpr std::string_view synchronized_output_query = "\x1b[?2026$p";
// A background of red 1, green 2, blue 3, then DECRQSS for SGR: a terminal that shows
// 24-bit colour reports that colour back. The attributes are reset after it.
constexpr std::string_view direct_colour_query = "\x1b[0;48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";

enum class Readiness : std::uint8_t { timed_out, input, wake, resize, failed };

// Waits until the terminal, the wake pipe or the resize notice can be read; a descriptor
// of -1 is not watched.
Readiness wait_readable(int input_fd, int wake_fd, int timeout_ms, int resize_fd = -1) {
  std::array<pollfd, 3> watched{};
  std::array<Readiness, 3> meaning{};
  std::size_t count = 0;
  for (const auto& [fd, readiness] :
       {std::pair{wake_fd, Readiness::wake}, std::pair{resize_fd, Readiness::resize},
        std::pair{input_fd, Readiness::input}}) {
    if (fd < 0) continue;
    watched[count] = pollfd{fd, POLLIN, 0};
    meaning[count++] = readiness;
  }
  const std::span<pollfd> polled(watched.data(), count);
  HostResult<int> ready = host_calls().wait_until_ready(polled, timeout_ms);
  while (!ready && ready.error().error == EINTR) {
    ready = host_calls().wait_until_ready(polled, timeout_ms);
  }
  if (!ready) return Readiness::failed;
  if (*ready == 0) return Readiness::timed_out;
  for (std::size_t index = 0; index < count; ++index) {
    const bool readable = meaning[index] == Readiness::input ? watched[index].revents != 0
                                                             : (watched[index].revents & POLLIN);
    if (readable) return meaning[index];
  }
  return Readiness::wake;
}

// Some bytes from the terminal; empty when it has none left to give (hang-up, error).
std::string read_some(int fd) {
  std::array<char, 512> buffer{};
  const HostResult<std::size_t> got =
      platform::read_some(fd, std::as_writable_bytes(std::span(buffer)));
  if (!got || *got == 0) return {};
  return std::string(buffer.data(), *got);
}

void drain_wake_pipe(int fd) {
  std::array<char, 64> buffer{};
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
}

void poke(int fd) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

int milliseconds_until(std::optional<Nanoseconds> deadline, Nanoseconds now) {
  if (!deadline) return -1;
  if (*deadline <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  return static_cast<int>(left.count());
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(KeyboardTerminal* terminal, const SystemClock& clock,
                                   ColourQuery colour_query)
    : terminal_(terminal), clock_(clock) {
  if (!terminal_) return;
  const HostResult<std::array<int, 2>> wake = host_calls().make_pipe(O_CLOEXEC | O_NONBLOCK);
  if (!wake) {
    terminal_ = nullptr;  // no way to stop a reader: do without the keyboard
    return;
  }
  wake_read_.reset((*wake)[0]);
  wake_write_.reset((*wake)[1]);
  const HostResult<std::array<int, 2>> keys = host_calls().make_pipe(O_CLOEXEC | O_NONBLOCK);
  if (keys) {
    command_read_.reset((*keys)[0]);
    command_write_.reset((*keys)[1]);
  }
  terminal_->enter_raw_mode();
  negotiate(colour_query);
  thread_ = std::thread([this] { run(); });
}

TerminalKeyboard::~TerminalKeyboard() {
  stop();
}

void TerminalKeyboard::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(control_mutex_);
      request_ = Request::stop;
    }
    poke(wake_write_.get());
    thread_.join();
    if (paste_mode_ == PasteMode::bracketed) terminal_->write(paste_off);
    paste_mode_ = PasteMode::off;
    update_closing(false);
  }
}

void TerminalKeyboard::update_closing(bool modes_in_force) {
  // The protocol's flags stay pushed while an outside program has the keys; bracketed
  // paste is off then.
  std::string closing;
  if (modes_in_force) {
    if (paste_mode_ == PasteMode::bracketed && !suspended_) closing += paste_off;
    if (protocol_ == KeyboardProtocol::kitty) closing += pop_flags;
  }
  terminal_->set_keyboard_closing(closing);
}

void TerminalKeyboard::set_paste_mode(PasteMode mode) {
  if (!thread_.joinable() || mode == paste_mode_) return;
  paste_mode_ = mode;
  // While an outside program has the keyboard the mode waits for resume().
  if (!suspended_) terminal_->write(mode == PasteMode::bracketed ? paste_on : paste_off);
  update_closing(true);
}

void TerminalKeyboard::negotiate(ColourQuery colour_query) {
  // Every terminal answers the device attributes query, after the queries before it; one
  // that speaks the kitty protocol answers the protocol query.
  std::string queries(protocol_query);
  queries += synchronized_output_query;
  if (colour_query == ColourQuery::ask) queries += direct_colour_query;
  queries += device_attributes_query;
  terminal_->write(queries);
  negotiating_ = true;
  const Nanoseconds give_up = clock_.now() + query_timeout;
  while (!saw_device_attributes_ && !input_ended_ && clock_.now() < give_up) {
    read_available(KeyArrival::live, milliseconds_until(give_up, clock_.now()));
  }
  negotiating_ = false;
  if (protocol_ == KeyboardProtocol::kitty) terminal_->write(push_flags);
  update_closing(true);
}

void TerminalKeyboard::read_available(KeyArrival arrival, int timeout_ms) {
  const Readiness readiness = wait_readable(terminal_->input_fd(), -1, timeout_ms);
  if (readiness == Readiness::input) {
    const std::string bytes = read_some(terminal_->input_fd());
    if (bytes.empty()) {
      input_ended_ = true;
      return;
    }
    dispatch(decoder_.feed(bytes, clock_.now()), arrival);
  } else if (readiness == Readiness::timed_out) {
    dispatch(decoder_.flush(clock_.now()), arrival);
  } else if (readiness == Readiness::failed) {
    input_ended_ = true;
  }
}

void TerminalKeyboard::dispatch(const std::vector<InputEvent>& events, KeyArrival arrival) {
  for (const InputEvent& event : events) {
    switch (event.kind) {
      // The answers count only while the start waits for them: one that comes later
      // finds the flags not pushed and the program's flow reading what it would change.
      case InputEvent::Kind::keyboard_protocol_reply:
        if (negotiating_) protocol_ = KeyboardProtocol::kitty;
        break;
      case InputEvent::Kind::device_attributes_reply:
        saw_device_attributes_ = true;
        break;
      case InputEvent::Kind::direct_colour_reply:
        if (negotiating_) shows_direct_colour_ = true;
        break;
      case InputEvent::Kind::synchronized_output_reply:
        if (negotiating_) synchronizes_output_ = true;
        break;
      case InputEvent::Kind::key:
        if (handed_over_ && arrival == KeyArrival::live) {
          if (!handler_.key_event_while_handed_over(event.key)) pass_on(event.key);
        } else {
          handler_.key_event(event.key, arrival);
        }
        break;
      case InputEvent::Kind::paste:
        handler_.paste(event.pasted);
        break;
    }
  }
}

void TerminalKeyboard::run() {
  std::uint64_t requests_seen = 0;
  for (;;) {
    Request wanted;
    std::uint64_t requests_made;
    std::string unread_keys;
    {
      std::lock_guard lock(control_mutex_);
      wanted = request_;
      requests_made = requests_made_;
      if (requests_made != requests_seen) unread_keys.swap(unread_keys_);
    }
    if (wanted == Request::stop) {
      hand_back();
      return;
    }
    if (requests_made != requests_seen) {
      const bool hand_over = wanted == Request::hand_over;
      if (handed_over_ && !hand_over) take_back_unread_keys(unread_keys);
      // Here, on the thread that passes live keys on, so that none overtakes them.
      if (!handed_over_ && hand_over) pass_on_waiting_keys();
      handed_over_ = hand_over;
      requests_seen = requests_made;
      acknowledge();
    }
    const int input_fd = input_ended_ ? -1 : terminal_->input_fd();
    const Readiness readiness = wait_readable(input_fd, wake_read_.get(),
                                              milliseconds_until(decoder_.deadline(), clock_.now()),
                                              terminal_->resize_fd());
    if (readiness == Readiness::wake) {
      drain_wake_pipe(wake_read_.get());
    } else if (readiness == Readiness::resize) {
      drain_wake_pipe(terminal_->resize_fd());
      handler_.note_resize();
    } else if (readiness == Readiness::failed) {
      input_ended_ = true;
    } else if (input_fd >= 0) {
      read_available(KeyArrival::live, 0);
    }
  }
}

void TerminalKeyboard::pass_on(const Key& key) {
  const std::string bytes = legacy_key_bytes(key);
  if (bytes.empty() || !command_write_) return;
  // Never blocks: keys that find the pipe full (some 64 KiB unread) are dropped.
  static_cast<void>(host_calls().write_file(command_write_.get(), bytes.data(), bytes.size()));
}

void TerminalKeyboard::pass_on_waiting_keys() {
  if (!command_write_) return;  // they stay in the buffer
  for (const BufferedEntry& entry : handler_.take_all()) {
    const std::string bytes =
        entry.pasted ? legacy_paste_bytes(*entry.pasted) : legacy_key_bytes(entry.key);
    if (!bytes.empty())
      static_cast<void>(host_calls().write_file(command_write_.get(), bytes.data(), bytes.size()));
  }
}

void TerminalKeyboard::take_back_unread_keys(std::string_view unread_keys) {
  // The bytes are the legacy encoding of keys: a decoder of their own turns them back,
  // those the program was given and never read first.
  KeyDecoder unread;
  dispatch(unread.feed(unread_keys, clock_.now()), KeyArrival::while_suspended);
  if (!command_read_) {
    dispatch(unread.flush(clock_.now() + KeyDecoder::escape_timeout), KeyArrival::while_suspended);
    return;
  }
  std::array<char, 512> buffer{};
  for (;;) {
    const HostResult<std::size_t> got =
        host_calls().read_file(command_read_.get(), buffer.data(), buffer.size());
    if (!got || *got == 0) break;
    dispatch(unread.feed(std::string_view(buffer.data(), *got), clock_.now()),
             KeyArrival::while_suspended);
  }
  dispatch(unread.flush(clock_.now() + KeyDecoder::escape_timeout), KeyArrival::while_suspended);
}

void TerminalKeyboard::hand_back() {
  dispatch(decoder_.flush(clock_.now() + KeyDecoder::escape_timeout), KeyArrival::live);
  if (protocol_ != KeyboardProtocol::kitty || input_ended_) return;
  // Pop the protocol, then read up to the answer of a query sent behind it: whatever the
  // terminal encoded before the pop (a release of the last key, say) is read here and
  // does not reach the shell after the program.
  terminal_->write(std::string(pop_flags) + std::string(device_attributes_query));
  saw_device_attributes_ = false;
  const Nanoseconds give_up = clock_.now() + closing_timeout;
  while (!saw_device_attributes_ && !input_ended_ && clock_.now() < give_up) {
    read_available(KeyArrival::live, milliseconds_until(give_up, clock_.now()));
  }
}

void TerminalKeyboard::request(Request wanted) {
  std::unique_lock lock(control_mutex_);
  request_ = wanted;
  const std::uint64_t number = ++requests_made_;
  poke(wake_write_.get());
  control_changed_.wait(lock, [&] { return requests_done_ >= number; });
}

void TerminalKeyboard::acknowledge() {
  {
    std::lock_guard lock(control_mutex_);
    requests_done_ = requests_made_;
  }
  control_changed_.notify_all();
}

void TerminalKeyboard::suspend() {
  if (!thread_.joinable() || suspended_) return;
  // Bracketed paste is for line input: the outside program gets plain keys.
  if (paste_mode_ == PasteMode::bracketed) terminal_->write(paste_off);
  request(Request::hand_over);
  suspended_ = true;
  update_closing(true);
}

void TerminalKeyboard::resume(std::string_view unread_keys) {
  if (!thread_.joinable() || !suspended_) return;
  {
    std::lock_guard lock(control_mutex_);
    unread_keys_ = unread_keys;
  }
  request(Request::read);
  suspended_ = false;
  if (paste_mode_ == PasteMode::bracketed) terminal_->write(paste_on);
  update_closing(true);
}

bool TerminalKeyboard::wait_until(const Condition& done, std::optional<Nanoseconds> deadline) {
  std::optional<std::chrono::steady_clock::time_point> steady_deadline;
  if (deadline) steady_deadline = clock_.steady_time(*deadline);
  return handler_.wait_until(done, steady_deadline);
}

}  // namespace quillmark::platform
