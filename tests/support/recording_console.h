// A child's console for tests: keeps everything the child wrote, and what had arrived at
// each show(); `after_show`, when set, is told each time, so that a test can answer what
// the child showed (type a key once a prompt is on the screen, say).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/child_process.h"

namespace quillmark::testing {

class RecordingConsole final : public platform::ChildConsole {
 public:
  void output(std::string_view bytes) override { received += bytes; }
  void show() override {
    shown.push_back(received);
    if (after_show) after_show(received);
  }

  std::string received;
  std::vector<std::string> shown;
  std::function<void(const std::string& received)> after_show;
};

}  // namespace quillmark::testing
