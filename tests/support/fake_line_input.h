// Line input for tests: scripted answers, one for each prompt, and the prompts recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_input.h"

namespace quillmark::testing {

class FakeLineInput final : public console::LineInput {
 public:
  void read_line(std::string_view prompt, Text& target) override {
    prompts.emplace_back(prompt);
    if (answers.empty()) {
      ADD_FAILURE() << "no answer scripted for \"" << prompt << "\"";
      return;
    }
    target = Text(answers.front());
    answers.pop_front();
    after_each_line();
  }

  std::deque<std::string> answers;
  std::vector<std::string> prompts;
  /// Runs after each line is stored, as if something happened while it was edited.
  std::function<void()> after_each_line = [] {};
};

}  // namespace quillmark::testing
