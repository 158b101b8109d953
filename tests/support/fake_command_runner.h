// The command runner for tests: records each command line and hands it to what the test
// has the command do (a listing written, a key caught).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/command_runner.h"

namespace quillmark::testing {

class FakeCommandRunner final : public services::CommandRunner {
 public:
  services::CommandOutcome run_command(std::string_view command_text) override {
    commands.emplace_back(command_text);
    effect(command_text);
    return outcome(command_text);
  }

  std::vector<std::string> commands;
  /// What running a command does; nothing unless the test says.
  std::function<void(std::string_view command_text)> effect = [](std::string_view) {};
  /// What became of it; unless the test says, a started interpreter whose status was not
  /// seen.
  std::function<services::CommandOutcome(std::string_view command_text)> outcome =
      [](std::string_view) { return services::CommandOutcome{}; };
};

}  // namespace quillmark::testing
