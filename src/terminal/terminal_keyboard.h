// The keyboard handler on the user's terminal: a thread that reads /dev/tty in raw mode,
// decodes the bytes into keys and hands them to the KeyboardHandler, and that switches
// the kitty keyboard protocol on where the terminal has it. While an outside program has
// the keyboard the thread goes on reading: the abort key is still caught, and every
// other key is passed on as the bytes a legacy terminal sends for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/owned_descriptor.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal.h"

namespace quillmark::platform {

/// What the keyboard needs of the terminal: Terminal gives it; tests give a pseudo-terminal.
class KeyboardTerminal {
 public:
  virtual ~KeyboardTerminal() = default;
  virtual int input_fd() const = 0;
  virtual void write(std::string_view bytes) = 0;
  virtual void enter_raw_mode() = 0;
  /// What must be sent to give the keyboard back if the program ends at any moment.
  virtual void set_keyboard_closing(std::string_view bytes) = 0;
  /// Readable when the terminal's size changed (drained by the reader); -1 for none.
  virtual int resize_fd() const { return -1; }
};

/// The program's own terminal.
class TerminalKeyboardPort final : public KeyboardTerminal {
 public:
  explicit TerminalKeyboardPort(Terminal& terminal) : terminal_(terminal) {}
  int input_fd() const override { return terminal_.fd(); }
  // A query or mode change that could not be written shows as a terminal that does not
  // answer, which the negotiation already treats as the legacy keyboard.
  void write(std::string_view bytes) override { static_cast<void>(terminal_.write(bytes)); }
  void enter_raw_mode() override { terminal_.enter_raw_mode(); }
  void set_keyboard_closing(std::string_view bytes) override {
    terminal_.set_closing_sequence(Terminal::ClosingPart::keyboard, bytes);
  }
  int resize_fd() const override { return terminal_.resize_fd(); }

 private:
  Terminal& terminal_;
};

/// Whether the terminal reports keys by the kitty protocol (presses, repeats and releases
/// told apart, Shift, Ctrl, Alt and the lock keys seen alone).
enum class KeyboardProtocol : std::uint8_t { legacy, kitty };

/// Whether the terminal is also asked, with the protocol query and no wait of its own,
/// if it shows 24-bit colour.
enum class ColourQuery : std::uint8_t { skip, ask };

class TerminalKeyboard final : public Keyboard {
 public:
  /// The flags pushed: disambiguate (1), event types (2), all keys as escape codes (8),
  /// and the text of the key (16), so that the character typed is the layout's own.
  static constexpr std::string_view push_flags = "\x1b[>27u";
  static constexpr std::string_view pop_flags = "\x1b[<u";
  static constexpr std::string_view paste_on = "\x1b[?2004h";
  static constexpr std::string_view paste_off = "\x1b[?2004l";

  /// Without a terminal there is no keyboard: waits only time out. With one, starts
  /// reading at once: raw mode, the protocol query, then the reading thread.
  TerminalKeyboard(KeyboardTerminal* terminal, const SystemClock& clock,
                   ColourQuery colour_query = ColourQuery::skip);
  /// Gives the keyboard modes back and stops the thread; stop() if not done before.
  ~TerminalKeyboard() override;
  /// Pops the protocol and stops reading for good. Call it before the terminal's
  /// settings are restored, so that nothing reads the terminal after the program.
  void stop();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  /// Hands the keys to an outside program until resume(): from now on they are written,
  /// as a legacy terminal encodes them, to command_input_fd(), the keys waiting in the
  /// buffer first, except the armed abort key, which is caught as ever. The terminal's
  /// keyboard modes stay as they are, so handing over costs no exchange with the terminal.
  void suspend() override;
  /// Takes the keys back; `unread_keys`, then those passed on that nobody read, become
  /// ordinary typed keys.
  void resume(std::string_view unread_keys) override;
  /// Where an outside program's keys come from while suspended; -1 without a terminal.
  int command_input_fd() const { return thread_.joinable() ? command_read_.get() : -1; }

  bool wait_until(const Condition& done, std::optional<Nanoseconds> deadline) override;
  /// True while keys can still come: started, not stopped, the terminal still there.
  bool reads_keys() const override { return thread_.joinable() && !input_ended_.load(); }
  void set_paste_mode(PasteMode mode) override;

  /// What the terminal answered at the start. Fixed once the constructor has returned:
  /// an answer that comes later is not acted on.
  KeyboardProtocol protocol() const { return protocol_; }
  /// True when the terminal, asked, reported back the 24-bit colour it was given.
  bool shows_direct_colour() const { return shows_direct_colour_; }
  /// True when the terminal, asked (DECRQM), said it knows synchronized output.
  bool synchronizes_output() const { return synchronizes_output_; }

 private:
  enum class Request : std::uint8_t { read, hand_over, stop };

  void negotiate(ColourQuery colour_query);
  void run();
  void read_available(KeyArrival arrival, int timeout_ms);
  void dispatch(const std::vector<InputEvent>& events, KeyArrival arrival);
  void hand_back();
  void pass_on(const Key& key);
  void pass_on_waiting_keys();
  void take_back_unread_keys(std::string_view unread_keys);
  void request(Request wanted);
  void acknowledge();
  /// What gives the keyboard back: bracketed paste off and the protocol popped, while
  /// they are in force on the terminal (not while an outside program has it).
  void update_closing(bool modes_in_force);

  KeyboardTerminal* terminal_;
  const SystemClock& clock_;
  KeyDecoder decoder_;
  // The answers: written only while negotiating, on the constructor's thread before the
  // reading thread starts, so both threads read them without a lock.
  bool negotiating_ = false;
  KeyboardProtocol protocol_ = KeyboardProtocol::legacy;
  bool shows_direct_colour_ = false;
  bool synchronizes_output_ = false;
  OwnedDescriptor wake_read_;
  OwnedDescriptor wake_write_;
  OwnedDescriptor command_read_;          // the outside program's keys: the carrier reads here
  OwnedDescriptor command_write_;         // and the thread writes here
  bool handed_over_ = false;              // on the thread's side
  std::atomic<bool> input_ended_{false};  // the terminal gave an error or hung up
  bool suspended_ = false;                // on the side of the program's flow
  bool saw_device_attributes_ = false;
  PasteMode paste_mode_ = PasteMode::off;  // as the program's flow set it

  std::mutex control_mutex_;
  std::condition_variable control_changed_;
  Request request_ = Request::read;
  std::string unread_keys_;  // given with the request to read, for the thread to take back
  std::uint64_t requests_made_ = 0;
  std::uint64_t requests_done_ = 0;
  std::thread thread_;
};

}  // namespace quillmark::platform
