// The abort poll for tests: counts arms and polls, and diverts once when a test has
// caught the abort key, as a caught F10 does.
#pragma once

#include <optional>

#include "console/abort_key.h"
#include "console/abort_poll.h"

namespace quillmark::testing {

class FakeAbortPoll final : public console::AbortPoll {
 public:
  /// F10 as caught now: the next poll throws AbortDiversion, once.
  void catch_abort_key() { caught_ = true; }
  /// F10 caught just before poll number `poll_number` (counting from 1).
  void catch_abort_key_at_poll(int poll_number) { catch_at_poll_ = poll_number; }

  void arm_abort_key() override { ++arms; }
  void poll_abort_key() override {
    ++polls;
    if (catch_at_poll_ == polls) caught_ = true;
    if (caught_) {
      caught_ = false;
      ++diversions;
      throw console::AbortDiversion{};
    }
  }

  int arms = 0;
  int polls = 0;
  int diversions = 0;

 private:
  bool caught_ = false;
  std::optional<int> catch_at_poll_;
};

}  // namespace quillmark::testing
