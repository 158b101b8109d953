// Runs of the real program without a list file: the two prompts, F10 typed at the first
// one, and the break key.
#include <gtest/gtest.h>

#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view interactive_run_comment = "Comment typed for the prompts\r\n";

class InteractiveRun : public ScratchJob {
 protected:
  void SetUp() override {
    write_comment_file(root.path(), interactive_run_comment, "quillmrk.cmt");
  }

  /// Waits for the banner and the first prompt with `answer` typed after it.
  ::testing::AssertionResult shows_comment_prompt(TmuxSession& session, std::string_view answer) {
    ExpectedScreen prompt;
    expect_title_banner(prompt);
    expect_comment_prompt(prompt, answer);
    prompt.background(12, 25, 7);
    if (session.wait_for([&](const auto& picture) { return prompt.shown_in(picture, 1, 25); },
                         seconds(10)))
      return ::testing::AssertionSuccess();
    return prompt.matches(session.last_picture(), 1, 25);
  }

  static std::string lower_case(std::string text) {
    for (char& character : text) character = static_cast<char>(std::tolower(character));
    return text;
  }

  static constexpr int answer_column = 2 + static_cast<int>(comment_prompt.size());
};

TEST_F(InteractiveRun, BothPromptsThenTheDirectoryIsUpdated) {
  const auto made = archives.make(root / "zips", {"one.zip", "two.zip"});
  TmuxSession session(quillmark_program(root.path()));

  ASSERT_TRUE(shows_comment_prompt(session, ""));
  // The answers are typed in lower case and without a closing backslash.
  const std::string comment_answer = lower_case(dos_path(root / "cmt"));
  const std::string directory_answer = lower_case(dos_path(root / "zips"));
  ASSERT_TRUE(type_line(session, 16, answer_column, comment_answer));
  ASSERT_TRUE(shows_comment_prompt(session, comment_answer));
  session.send_keys({"Enter"});

  ExpectedScreen both;
  expect_title_banner(both);
  expect_comment_prompt(both, comment_answer);
  expect_directory_prompt(both, "");
  both.background(12, 25, 7);
  ASSERT_TRUE(session.wait_for([&](const auto& picture) { return both.shown_in(picture, 1, 25); },
                               seconds(10)))
      << both.matches(session.last_picture(), 1, 25).message();
  const ScreenPicture waiting = session.last_picture();
  EXPECT_EQ(waiting.cursor_row, 17);
  EXPECT_EQ(waiting.cursor_column, 2 + static_cast<int>(directory_prompt.size()));
  EXPECT_TRUE(waiting.cursor_visible);

  ASSERT_TRUE(
      type_line(session, 17, 2 + static_cast<int>(directory_prompt.size()), directory_answer));
  session.send_keys({"Enter"});

  ExpectedScreen reading;
  expect_title_banner(reading);
  expect_reading_banner(reading, directory_answer + "\\");
  EXPECT_TRUE(session.wait_for(
      [&](const auto& picture) { return reading.shown_in(picture, 1, 24); }, seconds(10)))
      << reading.matches(session.last_picture(), 1, 24).message();

  EXPECT_TRUE(ends_with_total(session, 2));
  EXPECT_TRUE(archives.carry(made, interactive_run_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(InteractiveRun, AbortKeyAtFirstPromptTakesTheAnswerThenFinishes) {
  TmuxSession session(quillmark_program(root.path()));
  ASSERT_TRUE(shows_comment_prompt(session, ""));

  session.send_keys({"F10"});
  session.send_text("C:\\X");
  // F10 left nothing on the screen: the text follows the prompt directly.
  ASSERT_TRUE(shows_comment_prompt(session, "C:\\X"));
  session.send_keys({"Enter"});

  // The directory prompt never comes: the program would wait at it and the closing screen
  // would never be shown.
  EXPECT_TRUE(ends_with_total(session, 0));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(InteractiveRun, BreakKeyAtPromptEndsAfterAKey) {
  TmuxSession session(quillmark_program(root.path()));
  ASSERT_TRUE(shows_comment_prompt(session, ""));

  session.send_text("C:\\ZI");
  session.send_keys({"C-c"});

  // "*Break*" and the closing question go through DOS output: the cells keep the colours
  // the prompts' area already had.
  ExpectedScreen broken;
  expect_title_banner(broken);
  expect_comment_prompt(broken, "C:\\ZI");
  broken.text(16, answer_column + 5, "*Break*", 0x70)
      .text(17, 1, "Hit any key to return to system", 0x70)
      .background(12, 25, 7);
  ASSERT_TRUE(session.wait_for([&](const auto& picture) { return broken.shown_in(picture, 1, 25); },
                               seconds(10)))
      << broken.matches(session.last_picture(), 1, 25).message();

  // The key that ends it may be thrown away while the short pause before the wait runs,
  // so it is typed again until the program has gone.
  std::optional<int> status;
  for (int attempt = 0; attempt < 10 && !status; ++attempt) {
    session.send_keys({"x"});
    status = session.wait_for_exit(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(status) << "no key ended the program";
  EXPECT_EQ(*status, 130);
  const ScreenPicture last = session.capture();
  EXPECT_TRUE(broken.matches(last, 1, 17));
  for (int row = 12; row <= 25; ++row)
    EXPECT_EQ(last.row_text(row).find("THANK YOU"), std::string::npos) << last.dump();
}

}  // namespace
}  // namespace quillmark::testing
