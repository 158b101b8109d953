// Running the built QUILLMARK as a job without a user: no controlling terminal, standard
// input from /dev/null and standard output into a file, so that everything it prints,
// the failure report included, can be read back and checked.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::testing {

/// What one unattended run left behind.
struct UnattendedRun {
  /// The exit status; -1 when it was killed by a signal or had to be stopped.
  int exit_status = -1;
  bool timed_out = false;
  std::string standard_output;
  std::string standard_error;
};

/// Runs build/bin/quillmark with `arguments` in `working_directory`, in a session of its
/// own (so it cannot find a terminal), with exactly `environment`, standard input from the
/// host file `standard_input`. Stopped after `timeout`.
UnattendedRun run_program_unattended(const std::filesystem::path& working_directory,
                                     const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     std::chrono::seconds timeout = std::chrono::seconds(60),
                                     const std::string& standard_input = "/dev/null");

/// The message of the failure report that ends `output`: the output must end with a line
/// break, "<message> in module QUILLMRK at address XXXX:XXXX" and a line break, and hold no
/// other report line. Nothing when it does not end that way.
std::optional<std::string> failure_report_message(std::string_view output);

/// The run ended with its failure report for `message` and exit status 1.
::testing::AssertionResult ended_with_report(const UnattendedRun& run, std::string_view message);

/// The run ended normally, with no report and exit status `status` (0, or 3 when it left
/// work undone), and its last line is the totals line with `total`.
::testing::AssertionResult ended_normally(const UnattendedRun& run, int total, int status = 0);

}  // namespace quillmark::testing
