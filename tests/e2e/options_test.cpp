// The options a Unix user may give: help and the version are answered on standard output
// without a job; everything else names the list file, "--" first when it begins with "-".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>

#include "file_bytes.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  // The whole standard output for an option answered; the report's message for a list file.
  std::string output;
};

// Cases print as their names, in test lists and failures alike.
void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.name;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreAnsweredOrNameTheListFile) {
  const OptionCase& option = GetParam();
  ShortScratchDirectory root;
  // Empty list files: opening one ends the job at its first field, which proves the name.
  std::ofstream(root / "-jobs.lst");
  std::ofstream(root / "--help");
  const std::set<std::string> before = names_in(root.path());

  const UnattendedRun run =
      run_program_unattended(root.path(), option.arguments, standard_environment(), seconds(20));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, option.status) << run.standard_error;
  if (option.status == 0) {
    EXPECT_EQ(run.standard_error, "");
    EXPECT_TRUE(std::regex_match(run.standard_output, std::regex(option.output)))
        << run.standard_output;
  } else {
    EXPECT_EQ(failure_report_message(run.standard_output), option.output) << run.standard_output;
    // The report is told on standard error too, in one line.
    EXPECT_TRUE(run.standard_error.starts_with("quillmark: ")) << run.standard_error;
    EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1);
  }
  EXPECT_EQ(names_in(root.path()), before);
}

const std::string usage =
    "Usage: quillmark \\[--dry-run\\] \\[LIST-FILE\\]\n(.*\n)*.*--version.*\n(.*\n)*";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Options,
    ::testing::Values(OptionCase{"Help", {"--help"}, 0, usage},
                      OptionCase{"ShortHelp", {"-h"}, 0, usage},
                      OptionCase{"HelpAfterAListFile", {"jobs.lst", "--help"}, 0, usage},
                      OptionCase{"Version", {"--version"}, 0, "quillmark [0-9]+\\.[0-9]+\n"},
                      OptionCase{"NameWithOneDash", {"-jobs.lst"}, 1, "Input past end of file"},
                      OptionCase{
                          "NameAfterDoubleDash", {"--", "--help"}, 1, "Input past end of file"},
                      OptionCase{"ShortHelpAfterDoubleDash", {"--", "-h"}, 1, "File not found"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quillmark::testing
