// A child's console for tests: keeps everything the child wrote, and what had arrived at
// each show().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/child_process.h"

namespace quillmark::testing {

class RecordingConsole final : public platform::ChildConsole {
 public:
  void output(std::string_view bytes) override { received += bytes; }
  void show() override { shown.push_back(received); }

  std::string received;
  std::vector<std::string> shown;
};

}  // namespace quillmark::testing
