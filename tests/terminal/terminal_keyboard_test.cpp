// The keyboard thread on a pseudo-terminal: the protocol negotiation, keys read as they
// come, the hand-over to outside programs, and a terminal that goes away.
#include "terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <future>
#include <string>

namespace quillmark::platform {
namespace {

using namespace std::chrono_literals;

// The far side of a pseudo-terminal plays the user's terminal emulator.
class PseudoTerminal final : public KeyboardTerminal {
 public:
  PseudoTerminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    if (::pipe2(resize_notice_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe2";
  }
  ~PseudoTerminal() override {
    close_master();
    ::close(slave_);
    ::close(resize_notice_[0]);
    ::close(resize_notice_[1]);
  }
  int resize_fd() const override { return resize_notice_[0]; }
  // What the terminal's SIGWINCH handler does.
  void resize() { [[maybe_unused]] auto written = ::write(resize_notice_[1], "r", 1); }
  int input_fd() const override { return slave_; }
  void write(std::string_view bytes) override {
    [[maybe_unused]] auto written = ::write(slave_, bytes.data(), bytes.size());
  }
  void enter_raw_mode() override {
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
  }
  void set_keyboard_closing(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    closing_ = bytes;
  }
  std::string closing() {
    std::lock_guard lock(mutex_);
    return closing_;
  }

  // The emulator's side: what the program sent, and keys typed.
  void type(std::string_view bytes) {
    [[maybe_unused]] auto written = ::write(master_, bytes.data(), bytes.size());
  }
  // Reads what the program sends until `expected` has come, or `timeout` has passed.
  std::string read_until(std::string_view expected,
                         std::chrono::milliseconds timeout = std::chrono::seconds(1)) {
    std::string seen;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (seen.find(expected) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd watched{master_, POLLIN, 0};
      if (::poll(&watched, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen;
  }
  // Answers the program's query once it has come.
  std::future<std::string> answer(std::string query, std::string reply) {
    return std::async(std::launch::async, [this, query, reply] {
      std::string seen = read_until(query);
      if (seen.find(query) != std::string::npos) type(reply);
      return seen;
    });
  }
  int unread_input() const {
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return count;
  }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int resize_notice_[2] = {-1, -1};
  std::mutex mutex_;
  std::string closing_;
};

bool wait_for_key_downs(TerminalKeyboard& keyboard, const SystemClock& clock, std::uint64_t count) {
  return keyboard.wait_until(
      [count](const KeyboardSnapshot& snapshot) { return snapshot.key_downs >= count; },
      clock.now() + 2s);
}

// Reads what the keyboard passes on to an outside program until `expected` has come, or
// a second has passed.
std::string read_passed_on(int fd, std::string_view expected) {
  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + 1s;
  while (seen.find(expected) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
  }
  return seen;
}

// Waits until `count` bytes lie unread in the pipe `fd`, or a second has passed.
bool wait_for_bytes_in(int fd, int count) {
  const auto give_up = std::chrono::steady_clock::now() + 1s;
  int unread = 0;
  while ((::ioctl(fd, FIONREAD, &unread), unread < count) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  return unread >= count;
}

TEST(TerminalKeyboard, KittyTerminalKeepsTheProtocolWhileAnOutsideProgramHasTheKeys) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[?u\x1b[?2026$p\x1b[c", "\x1b[?0u\x1b[?62;22c");
  TerminalKeyboard keyboard(&terminal, clock);
  EXPECT_EQ(keyboard.protocol(), KeyboardProtocol::kitty);
  EXPECT_NE(terminal.read_until(TerminalKeyboard::push_flags).find(TerminalKeyboard::push_flags),
            std::string::npos);
  EXPECT_EQ(terminal.closing(), TerminalKeyboard::pop_flags);

  keyboard.handler().arm_abort_key();
  terminal.type(
      "\x1b[21;2~\x1b[21;2:3~\x1b[57441;2u\x1b[99;5u");  // Shift+F10, its release, Shift, Ctrl+C
  ASSERT_TRUE(wait_for_key_downs(keyboard, clock, 3));
  EXPECT_EQ(keyboard.handler().abort_state(), AbortKeyState::caught);
  EXPECT_EQ(keyboard.handler().take_key(), keys::ctrl_c);
  ASSERT_TRUE(keyboard.handler().take_caught_abort());
  keyboard.handler().key_event(keys::f10);  // diverted: the job's finish would run now
  KeyboardHandler& handler = keyboard.handler();

  // Handing over sends nothing to the terminal: the flags stay pushed, and the keys the
  // terminal encodes by the protocol reach the outside program as a legacy terminal's.
  keyboard.suspend();
  EXPECT_EQ(terminal.closing(), TerminalKeyboard::pop_flags);
  const std::uint64_t key_downs = handler.snapshot().key_downs;
  // q and its release, Ctrl+C, Ctrl+Left, Shift alone, Enter.
  terminal.type("\x1b[113u\x1b[113;1:3u\x1b[99;5u\x1b[1;5D\x1b[57441;2u\x1b[13u");
  EXPECT_EQ(read_passed_on(keyboard.command_input_fd(), "\r"), "q\x03\x1b[1;5D\r");
  EXPECT_EQ(handler.snapshot().key_downs, key_downs);
  EXPECT_EQ(handler.snapshot().waiting_keys, 0u);

  // Keys passed on that nobody read come back as ordinary keys when the keyboard is
  // taken back; the terminal hears nothing of it.
  terminal.type("\x1b[120u");
  ASSERT_TRUE(wait_for_bytes_in(keyboard.command_input_fd(), 1));
  keyboard.resume({});
  EXPECT_EQ(handler.take_key(), typewriter_key('x'));
  EXPECT_EQ(terminal.read_until("\x1b[", 100ms), "");
  EXPECT_EQ(terminal.closing(), TerminalKeyboard::pop_flags);

  // The end: the pop is sent by the keyboard itself, and the closing sequence no longer
  // holds it, so that the terminal's restoration does not pop a second time.
  auto closing = terminal.answer("\x1b[<u\x1b[c", "\x1b[?62c");
  keyboard.stop();
  EXPECT_NE(closing.get().find("\x1b[<u"), std::string::npos);
  EXPECT_EQ(terminal.closing(), "");
  keyboard.stop();
  keyboard.suspend();
  keyboard.resume({});
  query.get();
}

TEST(TerminalKeyboard, AbortKeyTypedForAnOutsideProgramIsCaughtAndTheRestPassedOn) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[c", "\x1b[?1;2c");
  TerminalKeyboard keyboard(&terminal, clock);
  EXPECT_EQ(keyboard.protocol(), KeyboardProtocol::legacy);
  keyboard.handler().arm_abort_key();

  keyboard.suspend();
  terminal.type("ab\x1b[21~c\x1b[1;2Ad!");
  EXPECT_EQ(read_passed_on(keyboard.command_input_fd(), "!"), "abc\x1b[1;2Ad!");
  EXPECT_EQ(keyboard.handler().abort_state(), AbortKeyState::caught);
  // Nothing was read by the outside program from the terminal itself.
  EXPECT_EQ(terminal.unread_input(), 0);
  keyboard.resume({});
  EXPECT_EQ(keyboard.handler().snapshot().waiting_keys, 0u);
  EXPECT_TRUE(keyboard.handler().take_caught_abort());
  query.get();
}

TEST(TerminalKeyboard, KeysTypedAheadGoFirstAndThoseLeftUnreadComeBackInOrder) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[c", "\x1b[?1;2c");
  TerminalKeyboard keyboard(&terminal, clock);
  keyboard.handler().arm_abort_key();
  terminal.type("a\x1b[21~b");
  ASSERT_TRUE(wait_for_key_downs(keyboard, clock, 3));
  keyboard.handler().paste("\x81!");  // code page 437: u with diaeresis

  // The keys waiting in the buffer, then those typed live; F10 never.
  keyboard.suspend();
  EXPECT_EQ(keyboard.handler().snapshot().waiting_keys, 0u);
  terminal.type("c\x1b[21~d");
  EXPECT_EQ(read_passed_on(keyboard.command_input_fd(), "d"), "ab\xc3\xbc!cd");

  // Given back: the bytes the program was given and never read, then those still on
  // their way, as keys in the order typed.
  terminal.type("ef");
  ASSERT_TRUE(wait_for_bytes_in(keyboard.command_input_fd(), 2));
  keyboard.resume("x\r");
  std::string names;
  while (const std::optional<Key> key = keyboard.handler().take_key())
    names += key_name(*key) + " ";
  EXPECT_EQ(names, "X Enter E F ");
  EXPECT_EQ(keyboard.handler().abort_state(), AbortKeyState::caught);
  query.get();
}

TEST(TerminalKeyboard, LegacyTerminalKeepsItsModesAndALoneEscTimesOut) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[c", "\x1b[?1;2c");
  TerminalKeyboard keyboard(&terminal, clock);
  EXPECT_EQ(keyboard.protocol(), KeyboardProtocol::legacy);
  EXPECT_EQ(terminal.closing(), "");

  terminal.type("\x1b");
  ASSERT_TRUE(wait_for_key_downs(keyboard, clock, 1));
  EXPECT_EQ(keyboard.handler().take_key(), keys::escape);
  terminal.type("\x1b[1;5D");
  ASSERT_TRUE(wait_for_key_downs(keyboard, clock, 2));
  EXPECT_EQ(keyboard.handler().take_key(), special_key(KeyCode::left, Modifiers::ctrl));

  // A lone ESC typed for an outside program reaches it once its wait has passed.
  keyboard.suspend();
  terminal.type("\x1b");
  EXPECT_EQ(read_passed_on(keyboard.command_input_fd(), "\x1b"), "\x1b");
  keyboard.resume({});
  EXPECT_EQ(keyboard.handler().snapshot().key_downs, 2u);
  query.get();
}

TEST(TerminalKeyboard, BracketedPasteIsOnOnlyWhenAskedAndInEveryClosingMeanwhile) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[c", "\x1b[?1;2c");
  TerminalKeyboard keyboard(&terminal, clock);
  query.get();
  const auto sent = [&](std::string_view bytes) {
    return terminal.read_until(bytes).find(bytes) != std::string::npos;
  };
  keyboard.set_paste_mode(PasteMode::bracketed);
  EXPECT_TRUE(sent(TerminalKeyboard::paste_on));
  EXPECT_EQ(terminal.closing(), TerminalKeyboard::paste_off);

  // A paste longer than the 15-key buffer arrives whole, beside a key typed after it.
  const std::string path = "C:\\ARCHIVES\\BACKUP\\OLD";
  terminal.type("\x1b[200~" + path + "\x1b[201~x");
  ASSERT_TRUE(wait_for_key_downs(keyboard, clock, 1));
  EXPECT_EQ(keyboard.handler().take_paste(), path);
  EXPECT_EQ(keyboard.handler().take_key(), typewriter_key('x'));

  // An outside program gets the terminal without it, and the program it back after.
  keyboard.suspend();
  EXPECT_TRUE(sent(TerminalKeyboard::paste_off));
  EXPECT_EQ(terminal.closing(), "");
  keyboard.resume({});
  EXPECT_TRUE(sent(TerminalKeyboard::paste_on));
  EXPECT_EQ(terminal.closing(), TerminalKeyboard::paste_off);
  keyboard.set_paste_mode(PasteMode::off);
  EXPECT_TRUE(sent(TerminalKeyboard::paste_off));
  EXPECT_EQ(terminal.closing(), "");

  // A resize wakes the waits; the end turns the mode off.
  const std::uint64_t resizes = keyboard.handler().snapshot().resizes;
  terminal.resize();
  EXPECT_TRUE(keyboard.wait_until(
      [&](const KeyboardSnapshot& snapshot) { return snapshot.resizes == resizes + 1; },
      clock.now() + 2s));
  keyboard.set_paste_mode(PasteMode::bracketed);
  EXPECT_TRUE(sent(TerminalKeyboard::paste_on));
  keyboard.stop();
  EXPECT_TRUE(sent(TerminalKeyboard::paste_off));
  EXPECT_EQ(terminal.closing(), "");
}

TEST(TerminalKeyboard, AsksWhetherTheTerminalKnowsSynchronizedOutput) {
  const struct {
    std::string_view answer;
    bool known;
  } terminals[] = {
      {"\x1b[?2026;2$y", true},   // kitty, VTE: known, reset
      {"\x1b[?2026;1$y", true},   // known, set
      {"\x1b[?2026;0$y", false},  // xterm: not recognised
      {"\x1b[?2026;4$y", false},  // permanently reset
      {"", false},                // alacritty, tmux, st: no answer
  };
  for (const auto& [answer, known] : terminals) {
    PseudoTerminal terminal;
    SystemClock clock;
    auto query = terminal.answer("\x1b[c", std::string(answer) + "\x1b[?62;22c");
    TerminalKeyboard keyboard(&terminal, clock);
    EXPECT_EQ(keyboard.synchronizes_output(), known) << ::testing::PrintToString(answer);
    // Asked with the keyboard's own queries, before the one every terminal answers.
    EXPECT_NE(query.get().find("\x1b[?u\x1b[?2026$p\x1b[c"), std::string::npos);
  }
}

// A terminal slow to answer the start's queries: its answers come once the keyboard reads
// keys, and change nothing that was decided at the start (the flags were not pushed).
TEST(TerminalKeyboard, AnswersThatComeLateAreNotActedOn) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[c", "\x1b[?62;22c");
  TerminalKeyboard keyboard(&terminal, clock);
  query.get();
  ASSERT_EQ(keyboard.protocol(), KeyboardProtocol::legacy);
  terminal.type("\x1b[?0u\x1b[?2026;2$y\x1bP1$r0;48:2::1:2:3m\x1b\\x");
  // The program's flow asks meanwhile, as it does whenever it sets the paste mode.
  bool changed = false;
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  while (keyboard.handler().snapshot().key_downs == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    changed = changed || keyboard.protocol() != KeyboardProtocol::legacy;
  }
  EXPECT_FALSE(changed);
  ASSERT_EQ(keyboard.handler().take_key(), typewriter_key('x'));
  EXPECT_EQ(keyboard.protocol(), KeyboardProtocol::legacy);
  EXPECT_FALSE(keyboard.synchronizes_output());
  EXPECT_FALSE(keyboard.shows_direct_colour());
  keyboard.set_paste_mode(PasteMode::bracketed);
  EXPECT_EQ(terminal.closing(), TerminalKeyboard::paste_off) << "nothing to pop";
  keyboard.stop();
  EXPECT_EQ(
      terminal.read_until(TerminalKeyboard::pop_flags, 200ms).find(TerminalKeyboard::pop_flags),
      std::string::npos)
      << "flags never pushed are not popped";
}

TEST(TerminalKeyboard, TerminalThatGoesAwayEndsTheReadingNotTheWaits) {
  PseudoTerminal terminal;
  SystemClock clock;
  auto query = terminal.answer("\x1b[c", "\x1b[?1;2c");
  TerminalKeyboard keyboard(&terminal, clock);
  query.get();
  terminal.close_master();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(keyboard.wait_until(
      [](const KeyboardSnapshot& snapshot) { return snapshot.waiting_keys > 0; },
      clock.now() + 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(keyboard.reads_keys());
  keyboard.suspend();
  keyboard.resume({});
}

TEST(TerminalKeyboard, WithoutATerminalWaitsOnlyTimeOut) {
  SystemClock clock;
  TerminalKeyboard keyboard(nullptr, clock);
  EXPECT_FALSE(keyboard.reads_keys());
  keyboard.suspend();
  keyboard.resume({});
  EXPECT_FALSE(
      keyboard.wait_until([](const KeyboardSnapshot&) { return false; }, clock.now() + 10ms));
}

}  // namespace
}  // namespace quillmark::platform
