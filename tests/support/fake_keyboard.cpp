// The scripted keyboard.
#include "fake_keyboard.h"

#include <stdexcept>
#include <string>

namespace quillmark::testing {

platform::Key named_key(std::string_view name) {
  const std::optional<platform::Key> key = platform::parse_key(name);
  if (!key) throw std::invalid_argument("no key is named " + std::string(name));
  return *key;
}

// All keys, pressed now, scripted or timed, pass through here. While suspended, the handler is
// asked first, and a key it does not take is recorded for the outside program.
void FakeKeyboard::deliver(const platform::Key& key) {
  if (suspended_) {
    if (!handler_.key_event_while_handed_over(key)) outside_.push_back(key);
    return;
  }
  handler_.key_event(key);
}

void FakeKeyboard::press(const platform::Key& key) {
  deliver(key);
}
void FakeKeyboard::press(std::string_view key_name) {
  deliver(named_key(key_name));
}

void FakeKeyboard::type_now(std::string_view text) {
  for (const char character : text) {
    // The cast keeps characters above 127 as codes 128 to 255 where char is signed.
    deliver(platform::key_for_character(static_cast<std::uint8_t>(character)));
  }
}

void FakeKeyboard::script(const platform::Key& key) {
  scripted_.push_back({{key}, {}});
}
void FakeKeyboard::script(std::string_view key_name) {
  scripted_.push_back({{named_key(key_name)}, {}});
}

void FakeKeyboard::script_text(std::string_view text) {
  for (const char character : text) {
    scripted_.push_back({{platform::key_for_character(static_cast<std::uint8_t>(character))}, {}});
  }
}

void FakeKeyboard::script_burst(std::string_view text) {
  std::vector<platform::Key> burst;
  for (const char character : text) {
    burst.push_back(platform::key_for_character(static_cast<std::uint8_t>(character)));
  }
  // One entry for the whole text: wait_until delivers all of its keys before it tests the
  // condition again.
  scripted_.push_back({std::move(burst), {}});
}

void FakeKeyboard::script_paste(std::string_view text) {
  scripted_.push_back({{}, std::string(text)});
}

void FakeKeyboard::press_at(platform::Nanoseconds time, const platform::Key& key) {
  // Keys given the same time are delivered in the order they were added.
  timed_.emplace(time, key);
}

void FakeKeyboard::press_after_ticks(std::int64_t ticks, const platform::Key& key,
                                     platform::Nanoseconds extra) {
  // Counted from the clock's tick at this call: at tick 100, 3 ticks means the time of tick 103,
  // plus `extra`.
  press_at(platform::time_of_tick(clock_.ticks() + ticks) + extra, key);
}

bool FakeKeyboard::wait_until(const Condition& done,
                              std::optional<platform::Nanoseconds> deadline) {
  ++waits_;
  for (;;) {
    // Tested before anything is delivered, so a wait already satisfied uses up no key. One that is
    // not takes burst after burst until it is.
    if (done(handler_.snapshot())) return true;
    if (!scripted_.empty()) {
      const Burst burst = scripted_.front();
      scripted_.pop_front();
      for (const platform::Key& key : burst.keys) deliver(key);
      // A paste that comes up while suspended is dropped, not recorded.
      if (!burst.pasted.empty() && !suspended_) handler_.paste(burst.pasted);
      continue;
    }
    // Timed keys wait until the script is empty. A key due exactly at the deadline is still
    // delivered; a later one stays for another wait.
    if (!timed_.empty() && (!deadline || timed_.begin()->first <= *deadline)) {
      const auto next = timed_.begin();
      clock_.advance_to(next->first);
      const platform::Key key = next->second;
      timed_.erase(next);
      deliver(key);
      continue;
    }
    if (deadline) {
      // No key is left before the deadline, so time jumps there and the condition gets one last
      // test.
      clock_.advance_to(*deadline);
      return done(handler_.snapshot());
    }
    throw std::logic_error("the program waits for a key that the script never gives");
  }
}

}  // namespace quillmark::testing
