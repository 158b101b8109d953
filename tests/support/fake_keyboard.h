// The keyboard for tests: scripted key presses handed to the real KeyboardHandler, at
// once, at the program's next wait, or at given times on a VirtualClock.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/key.h"
#include "pc/keyboard.h"
#include "virtual_clock.h"

namespace quillmark::testing {

class FakeKeyboard final : public platform::Keyboard {
 public:
  explicit FakeKeyboard(VirtualClock& clock) : clock_(clock) {}

  /// The key goes down now, as if typed before the program looks.
  void press(const platform::Key& key);
  /// By name, as parse_key reads it ("F10", "Ctrl+C", "Shift", "Left").
  void press(std::string_view key_name);
  /// Each character of `text` as the key that types it, now.
  void type_now(std::string_view text);

  /// The key goes down when the program next waits, one key for each wait.
  void script(const platform::Key& key);
  void script(std::string_view key_name);
  /// Each character of `text`, one at each wait: typing at the speed the program reads.
  void script_text(std::string_view text);
  /// All characters of `text` go down together at the next wait, faster than the
  /// program reads them.
  void script_burst(std::string_view text);
  /// `text` (code page 437) pasted at the next wait, as the terminal's bracketed paste
  /// delivers it: whole, not as keys.
  void script_paste(std::string_view text);

  /// The key goes down at `time` on the virtual clock, reached when the program waits.
  void press_at(platform::Nanoseconds time, const platform::Key& key);
  /// The key goes down `ticks` clock ticks (and `extra` beyond) after now.
  void press_after_ticks(std::int64_t ticks, const platform::Key& key,
                         platform::Nanoseconds extra = platform::Nanoseconds(0));

  /// While suspended the keyboard is handed over: presses go to the outside program and
  /// are recorded here, except the armed abort key, which the handler still catches.
  void suspend() override { suspended_ = true; }
  void resume(std::string_view) override { suspended_ = false; }
  bool suspended() const { return suspended_; }
  const std::vector<platform::Key>& keys_for_outside_program() const { return outside_; }

  /// Gives scripted keys and moves the virtual clock until `done` holds or the deadline
  /// is reached. Throws when the program would wait for ever for a key never scripted.
  bool wait_until(const Condition& done, std::optional<platform::Nanoseconds> deadline) override;
  bool reads_keys() const override { return true; }
  void set_paste_mode(platform::PasteMode mode) override { paste_modes_.push_back(mode); }
  /// Every paste mode the program set, in order.
  const std::vector<platform::PasteMode>& paste_modes() const { return paste_modes_; }

  /// How many times the program waited.
  int waits() const { return waits_; }
  bool script_done() const { return scripted_.empty() && timed_.empty(); }

 private:
  void deliver(const platform::Key& key);

  // What one wait gives: keys, or a paste.
  struct Burst {
    std::vector<platform::Key> keys;
    std::string pasted;
  };

  VirtualClock& clock_;
  std::deque<Burst> scripted_;  // one burst for each wait
  std::vector<platform::PasteMode> paste_modes_;
  std::multimap<platform::Nanoseconds, platform::Key> timed_;
  std::vector<platform::Key> outside_;
  bool suspended_ = false;
  int waits_ = 0;
};

/// The key for a name, failing the test at once for a name that is none.
platform::Key named_key(std::string_view name);

}  // namespace quillmark::testing
