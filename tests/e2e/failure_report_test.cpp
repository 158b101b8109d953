// A list file that cannot be used ends the real program with a failure report on the
// screen and a key wait.
#include <gtest/gtest.h>

#include <regex>

#include "tmux_quillmark.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

struct BrokenListCase {
  const char* name;
  bool list_exists;
  const char* message;
};

class FailureReport : public ::testing::TestWithParam<BrokenListCase> {};

TEST_P(FailureReport, ShowsTheMessageWaitsForAKeyAndEndsWithStatusOne) {
  const BrokenListCase& broken = GetParam();
  ShortScratchDirectory root;
  if (broken.list_exists) write_file(root / "jobs.lst", "");

  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));

  // The banner leaves the cursor on row 12; the report begins with a line break, keeps the
  // colours of the cells it writes into (grey on black below the banner at start-up), and
  // leaves one row empty before the question.
  const std::regex report(std::string(broken.message) +
                          " in module QUILLMRK at address [0-9A-F]{4}:[0-9A-F]{4} *");
  const auto shown = session.wait_for(
      [&](const ScreenPicture& picture) {
        return std::regex_match(picture.row_text(13), report) &&
               picture.text(15, 1, 31) == "Hit any key to return to system";
      },
      seconds(10));
  ASSERT_TRUE(shown) << session.last_picture().dump();

  ExpectedScreen expected;
  expect_title_banner(expected);
  const std::string line = shown->row_text(13);
  expected.text(13, 1, line.substr(0, line.find_last_not_of(' ') + 1), 0x07)
      .text(15, 1, "Hit any key to return to system", 0x07)
      .background(12, 12, 3)
      .background(13, 24, 0);
  EXPECT_TRUE(expected.matches(*shown, 1, 24));

  std::optional<int> status;
  for (int attempt = 0; attempt < 10 && !status; ++attempt) {
    session.send_keys({"Enter"});
    status = session.wait_for_exit(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(status) << "no key ended the program";
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(expected.matches(session.capture(), 1, 15));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

INSTANTIATE_TEST_SUITE_P(ListFiles, FailureReport,
                         ::testing::Values(BrokenListCase{"Missing", false, "File not found"},
                                           BrokenListCase{"Empty", true, "Input past end of file"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quillmark::testing
