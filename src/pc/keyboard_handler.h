// What the PC's keyboard interrupt does, for keys from any source: it catches the armed
// abort key and the pause key into flags, ends a pause-key stop, and puts the other
// presses into the 15-key keyboard buffer. The program's flow sees only these flags and
// the buffer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/key.h"

namespace quillmark::platform {

/// The abort key's state. Diverted is final.
enum class AbortKeyState : std::uint8_t { not_armed, armed, caught, diverted };

/// Where a key comes from: typed while the program runs, or typed while an outside
/// program had the keyboard and left unread (then it is an ordinary key).
enum class KeyArrival : std::uint8_t { live, while_suspended };

/// One entry of the keyboard buffer: a key, or the text of a paste (code page 437).
struct BufferedEntry {
  Key key;
  std::optional<std::string> pasted;
};

/// What the flow waits on, read in one piece under the handler's lock.
struct KeyboardSnapshot {
  std::size_t waiting_keys = 0;
  std::uint64_t key_downs = 0;  // counts every key going down, modifiers and caught keys too
  bool stopped = false;         // a pause-key stop is in effect
  int dropped_keys = 0;         // keys dropped on a full buffer, not yet beeped for
  std::uint64_t resizes = 0;    // counts the terminal's size changes, for the repaint
};

class KeyboardHandler {
 public:
  static constexpr std::size_t buffer_capacity = 15;
  /// The most pasted text the buffer holds, beside its 15 keys.
  static constexpr std::size_t paste_capacity = 4096;

  /// The interrupt: one key event, from the thread that reads the keyboard.
  void key_event(const Key& key, KeyArrival arrival = KeyArrival::live);
  /// Text pasted on the terminal (code page 437). It waits in the buffer in its place
  /// among the keys, whole and not counted among the 15; a paste that follows a paste
  /// joins it. Text beyond paste_capacity is dropped, with a beep as for a key.
  void paste(std::string_view text);
  /// The interrupt while an outside program has the keyboard: the armed abort key is
  /// still caught (it takes effect at the step boundary after the program has ended);
  /// every other key belongs to the outside program. True when the key was taken here.
  bool key_event_while_handed_over(const Key& key);

  /// While a command runs in the program's own process: the armed abort key is still
  /// caught (it takes effect at the step boundary after the command), Ctrl+C and
  /// Ctrl+Break interrupt the command, and every other key goes into the buffer as ever:
  /// such a command never reads the console, so the keys wait for the next one that does.
  void begin_own_command();
  void end_own_command();
  /// Whether Ctrl+C or Ctrl+Break came since begin_own_command.
  bool own_command_interrupted() const {
    return command_interrupted_.load(std::memory_order_acquire);
  }

  /// True when the flow must look: the abort key was caught or a stop is in effect.
  /// One atomic load, so that the step boundaries cost nothing when no key was caught.
  bool needs_attention() const { return attention_.load(std::memory_order_acquire); }

  void arm_abort_key();
  AbortKeyState abort_state() const;
  /// Caught becomes diverted; true when it did.
  bool take_caught_abort();

  KeyboardSnapshot snapshot() const;
  /// The oldest waiting key.
  std::optional<Key> take_key();
  /// The oldest waiting key, only if `wanted` accepts it.
  std::optional<Key> take_key_if(const std::function<bool(const Key&)>& wanted);
  /// The oldest waiting entry's text, when it is a paste.
  std::optional<std::string> take_paste();
  /// Everything waiting, oldest first, and the buffer empty: the keys typed ahead, for an
  /// outside program that gets the keyboard.
  std::vector<BufferedEntry> take_all();
  void discard_keys();
  /// How many dropped keys still want their beep; resets the count.
  int take_dropped_keys();

  /// Blocks until `done` holds (tested under the lock at every key event) or the deadline
  /// passes; returns whether it holds.
  bool wait_until(const std::function<bool(const KeyboardSnapshot&)>& done,
                  std::optional<std::chrono::steady_clock::time_point> deadline);
  /// Wakes the waits, so that they test their condition again.
  void wake();
  /// The terminal changed its size: a wait wakes to repaint the screen.
  void note_resize();

 private:
  void put_into_buffer(const Key& key);
  void discard_locked();
  KeyboardSnapshot snapshot_locked() const;
  void update_attention();
  bool catches_as_pause_key(const Key& key) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<BufferedEntry> buffer_;
  std::size_t buffered_keys_ = 0;
  std::size_t pasted_bytes_ = 0;
  std::uint64_t key_downs_ = 0;
  int dropped_keys_ = 0;
  std::uint64_t resizes_ = 0;
  bool stopped_ = false;
  AbortKeyState abort_ = AbortKeyState::not_armed;
  bool own_command_ = false;
  std::atomic<bool> attention_{false};
  std::atomic<bool> command_interrupted_{false};
};

}  // namespace quillmark::platform
