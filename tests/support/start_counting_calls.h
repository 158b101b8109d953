// Host calls that count the programs started through the seam, and can press a key from
// inside a command as the keyboard thread would, at the moment the archiver takes its lock.
#pragma once

#include <optional>

#include "host/host_calls.h"
#include "pc/key.h"
#include "pc/keyboard_handler.h"

namespace quillmark::testing {

class StartCountingCalls final : public platform::HostCalls {
 public:
  platform::HostResult<pid_t> spawn_on_terminal(const char* path, char* const* arguments,
                                                char* const* environment,
                                                const TerminalHandles& handles) override {
    ++starts;
    return HostCalls::spawn_on_terminal(path, arguments, environment, handles);
  }
  platform::HostError execute(const char* path, char* const* arguments,
                              char* const* environment) override {
    ++starts;
    return HostCalls::execute(path, arguments, environment);
  }
  platform::HostResult<> lock_descriptor(int descriptor, int operation) override {
    if (key_at_lock && handler != nullptr) {
      handler->key_event(*key_at_lock);
      key_at_lock.reset();
    }
    return HostCalls::lock_descriptor(descriptor, operation);
  }

  int starts = 0;
  std::optional<platform::Key> key_at_lock;
  platform::KeyboardHandler* handler = nullptr;
};

}  // namespace quillmark::testing
