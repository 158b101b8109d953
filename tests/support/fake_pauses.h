// Pauses for tests: taken at once and recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "console/pauses.h"

namespace quillmark::testing {

class FakePauses final : public console::Pauses {
 public:
  void pause_seconds(std::int32_t seconds) override {
    pauses.push_back(seconds);
    after_each_pause();
  }

  std::vector<int> pauses;
  /// Runs after each pause is recorded, as if a key went down during it.
  std::function<void()> after_each_pause = [] {};
};

}  // namespace quillmark::testing
