// The keyboard interrupt's rules.
#include "pc/keyboard_handler.h"

#include <iterator>

namespace quillmark::platform {
namespace {

// Keys that neither end a pause-key stop nor reach the buffer while it lasts.
bool passes_a_stop(const Key& key) {
  return key.is_modifier_or_lock() || key.code == KeyCode::insert || key.code == KeyCode::pause;
}

// Ctrl+C and Ctrl+Break.
bool is_break_key(const Key& key) {
  return key.character == 3 || (key.code == KeyCode::pause && has(key.modifiers, Modifiers::ctrl));
}

}  // namespace

// Clears the interrupt mark left by an earlier command, so that own_command_interrupted() speaks
// only of this one. end_own_command() leaves the mark as it is, so it can still be read after the
// command has ended.
void KeyboardHandler::begin_own_command() {
  std::lock_guard lock(mutex_);
  own_command_ = true;
  command_interrupted_.store(false, std::memory_order_release);
}

void KeyboardHandler::end_own_command() {
  std::lock_guard lock(mutex_);
  own_command_ = false;
}

// Pause without Ctrl and Num Lock with Ctrl both count, so with Ctrl held the two keys swap roles:
// Ctrl+Pause is the break key and plain Num Lock an ordinary lock key.
bool KeyboardHandler::catches_as_pause_key(const Key& key) const {
  if (key.code == KeyCode::pause) return !has(key.modifiers, Modifiers::ctrl);  // Ctrl+Pause: Break
  return key.code == KeyCode::num_lock && has(key.modifiers, Modifiers::ctrl);
}

// Sorts the event by the first rule that fits, so the order of the tests matters: releases,
// leftovers of an outside program, keys during an own command, then abort key, pause key, a
// running stop and the buffer. The lock ends with the inner block, before the waits are woken, so
// that a woken thread finds the mutex free.
void KeyboardHandler::key_event(const Key& key, KeyArrival arrival) {
  {
    std::lock_guard lock(mutex_);
    if (key.action == KeyAction::release) return;
    if (arrival == KeyArrival::while_suspended) {
      // What an outside program left unread stays as ordinary keys, F10 included.
      if (!key.is_modifier_or_lock() && key.code != KeyCode::pause) put_into_buffer(key);
      return;
    }
    const bool repeat = key.action == KeyAction::repeat;
    if (repeat && (key.is_modifier_or_lock() || key.code == KeyCode::pause)) return;
    const bool abort_key = key.code == KeyCode::f10 && abort_ != AbortKeyState::not_armed;
    if (own_command_ && !abort_key) {
      // The command never reads the console: a key waits for the next one that does.
      if (is_break_key(key)) {
        command_interrupted_.store(true, std::memory_order_release);
      } else if (!key.is_modifier_or_lock() && !catches_as_pause_key(key)) {
        put_into_buffer(key);
      }
      return;
    }
    // Counted before the key is sorted, so a wait can see that a key went down even when it is
    // caught or ends a stop and never reaches the buffer.
    ++key_downs_;
    if (abort_key) {
      // Only a fresh press catches. Once armed, F10 is taken here in every later state too, so a
      // held or second F10 does not turn up in the buffer.
      if (!repeat && abort_ == AbortKeyState::armed) abort_ = AbortKeyState::caught;
    } else if (!repeat && catches_as_pause_key(key)) {
      stopped_ = true;
    } else if (stopped_) {
      // During a stop, Insert changes nothing, while a letter ends the stop and is swallowed; the
      // next letter pressed is buffered again.
      if (!passes_a_stop(key)) stopped_ = false;  // the key that ends the stop is taken
    } else if (!key.is_modifier_or_lock()) {
      // Ctrl+Break empties the buffer and leaves itself as the break mark, as DOS does.
      if (key.code == KeyCode::pause && !repeat) discard_locked();
      // A Ctrl+Break finds room even if 15 keys were waiting, because the buffer was emptied just
      // before.
      put_into_buffer(key);
    }
    update_attention();
  }
  changed_.notify_all();
}

bool KeyboardHandler::key_event_while_handed_over(const Key& key) {
  {
    std::lock_guard lock(mutex_);
    if (key.code != KeyCode::f10 || abort_ == AbortKeyState::not_armed) return false;
    // The release is claimed as well, so the outside program does not get the end of a key whose
    // press it never saw.
    if (key.action == KeyAction::release) return true;
    ++key_downs_;
    if (key.action == KeyAction::press && abort_ == AbortKeyState::armed) {
      abort_ = AbortKeyState::caught;
    }
    update_attention();
  }
  changed_.notify_all();
  return true;
}

// The caller holds mutex_. Keys have their own count because pastes share the deque and
// buffer_.size() would count them too.
void KeyboardHandler::put_into_buffer(const Key& key) {
  if (buffered_keys_ >= buffer_capacity) {
    ++dropped_keys_;
    return;
  }
  Key stored = key;
  // A repeat is stored as a press, so readers of the buffer see one kind of key.
  stored.action = KeyAction::press;
  buffer_.push_back(BufferedEntry{stored, std::nullopt});
  ++buffered_keys_;
}

void KeyboardHandler::paste(std::string_view text) {
  if (text.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // pasted_bytes_ stays within paste_capacity, so the subtraction cannot wrap. With 4000 bytes
    // waiting, a paste of 200 keeps its first 96 and counts as one dropped key, however much was
    // cut.
    const std::string_view kept = text.substr(0, paste_capacity - pasted_bytes_);
    if (kept.size() < text.size()) ++dropped_keys_;
    if (!kept.empty()) {
      if (!buffer_.empty() && buffer_.back().pasted) {
        *buffer_.back().pasted += kept;
      } else {
        buffer_.push_back(BufferedEntry{Key{}, std::string(kept)});
      }
      pasted_bytes_ += kept.size();
    }
  }
  changed_.notify_all();
}

// Call with mutex_ held after each change to abort_ or stopped_; needs_attention() reads only this
// copy, without the lock.
void KeyboardHandler::update_attention() {
  attention_.store(abort_ == AbortKeyState::caught || stopped_, std::memory_order_release);
}

void KeyboardHandler::arm_abort_key() {
  std::lock_guard lock(mutex_);
  if (abort_ == AbortKeyState::not_armed) abort_ = AbortKeyState::armed;
  update_attention();
}

AbortKeyState KeyboardHandler::abort_state() const {
  std::lock_guard lock(mutex_);
  return abort_;
}

// Succeeds once: a diverted key is no longer caught, so a second call returns false and the abort
// key stops asking for attention.
bool KeyboardHandler::take_caught_abort() {
  std::lock_guard lock(mutex_);
  if (abort_ != AbortKeyState::caught) return false;
  abort_ = AbortKeyState::diverted;
  update_attention();
  return true;
}

KeyboardSnapshot KeyboardHandler::snapshot_locked() const {
  // The first value counts buffer entries, so a whole paste counts as one.
  return KeyboardSnapshot{buffer_.size(), key_downs_, stopped_, dropped_keys_, resizes_};
}

KeyboardSnapshot KeyboardHandler::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_locked();
}

std::optional<Key> KeyboardHandler::take_key() {
  return take_key_if([](const Key&) { return true; });
}

// Runs `wanted` with the mutex held, so it must not call back into this handler. A paste at the
// front hides the keys behind it until take_paste() removes it, which keeps the typed order.
std::optional<Key> KeyboardHandler::take_key_if(const std::function<bool(const Key&)>& wanted) {
  std::lock_guard lock(mutex_);
  if (buffer_.empty() || buffer_.front().pasted || !wanted(buffer_.front().key))
    return std::nullopt;
  Key key = buffer_.front().key;
  buffer_.pop_front();
  --buffered_keys_;
  return key;
}

std::optional<std::string> KeyboardHandler::take_paste() {
  std::lock_guard lock(mutex_);
  if (buffer_.empty() || !buffer_.front().pasted) return std::nullopt;
  std::string text = std::move(*buffer_.front().pasted);
  buffer_.pop_front();
  // Gives back the room this text took in paste(), measured on the moved-out string.
  pasted_bytes_ -= text.size();
  return text;
}

std::vector<BufferedEntry> KeyboardHandler::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<BufferedEntry> entries(std::make_move_iterator(buffer_.begin()),
                                     std::make_move_iterator(buffer_.end()));
  discard_locked();
  return entries;
}

void KeyboardHandler::discard_locked() {
  buffer_.clear();
  buffered_keys_ = 0;
  pasted_bytes_ = 0;
}

void KeyboardHandler::discard_keys() {
  std::lock_guard lock(mutex_);
  discard_locked();
}

int KeyboardHandler::take_dropped_keys() {
  std::lock_guard lock(mutex_);
  const int dropped = dropped_keys_;
  dropped_keys_ = 0;
  return dropped;
}

// Runs `done` under the lock, so it must use the snapshot it is given and call no locking method.
// It is tested once before any sleep, so a deadline already past still gives a true answer when
// the condition holds.
bool KeyboardHandler::wait_until(const std::function<bool(const KeyboardSnapshot&)>& done,
                                 std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return done(snapshot_locked()); };
  if (!deadline) {
    changed_.wait(lock, ready);
    return true;
  }
  return changed_.wait_until(lock, *deadline, ready);
}

void KeyboardHandler::wake() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void KeyboardHandler::note_resize() {
  {
    std::lock_guard lock(mutex_);
    ++resizes_;
  }
  changed_.notify_all();
}

}  // namespace quillmark::platform
