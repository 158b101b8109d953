// F10, the abort key, pressed into the real program while it works and while it says
// goodbye.
#include <gtest/gtest.h>

#include <fstream>

#include "archiver_hold.h"
#include "core/ascii.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view abort_key_comment = "Comment of the abort key tests\r\n";

/// Whether NAMES.TMP in `directory` holds the whole listing of a directory named `name`:
/// its header and the closing "bytes free" line.
bool listing_is_complete(const std::filesystem::path& directory, std::string_view name) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!ascii_equal_ignoring_case(entry.path().filename().string(), "NAMES.TMP")) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::string header = "\\" + std::string(name) + "\r\n";
    return text.find(header) != std::string::npos &&
           text.find("bytes free\r\n") != std::string::npos;
  }
  return false;
}

class AbortKey : public ScratchJob {
 protected:
  void SetUp() override { write_comment_file(root.path(), abort_key_comment); }

  /// How many of `made` carry the new comment; fails the test for any that carries
  /// neither comment or lost its date.
  int count_updated(const std::vector<std::filesystem::path>& made) {
    int updated = 0;
    for (const auto& archive : made) {
      if (archives.carry({archive}, abort_key_comment)) {
        ++updated;
      } else {
        EXPECT_TRUE(archives.carry({archive}, old_archive_comment));
      }
    }
    return updated;
  }
};

TEST_F(AbortKey, DuringThePauseAfterAListingFinishesWithTheCountSoFar) {
  const auto first = archives.make(root / "one", {"a.zip", "b.zip"});
  const auto second = archives.make(root / "two", {"c.zip", "d.zip", "e.zip"});
  write_list({dos_path(root / "one"), dos_path(root / "two")});

  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));

  // First the listing of TWO is complete, so the listing command has run; after that, the
  // cursor hidden again under the banner means the program has taken the screen back and
  // is in its pause.
  ExpectedScreen reading;
  expect_title_banner(reading);
  expect_reading_banner(reading, dos_path(root / "two") + "\\");
  ASSERT_TRUE(session.wait_for(
      [&](const ScreenPicture& picture) {
        return reading.shown_in(picture, 1, 24) && listing_is_complete(root.path(), "TWO");
      },
      seconds(15)))
      << reading.matches(session.last_picture(), 1, 24).message();
  ASSERT_TRUE(session.wait_for(
      [&](const ScreenPicture& picture) {
        return reading.shown_in(picture, 1, 24) && !picture.cursor_visible;
      },
      seconds(2)))
      << session.last_picture().dump();
  session.send_keys({"F10"});

  EXPECT_TRUE(ends_with_total(session, 2));
  EXPECT_TRUE(archives.carry(first, abort_key_comment));
  EXPECT_TRUE(archives.carry(second, old_archive_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(AbortKey, PressedOnceWhileTheArchiverRunsEndsTheJobRightAfterIt) {
  // The first archiver command is held until F10 has been typed, so the key is sure to
  // come while a command runs. It is the program's, not the command's: the command runs to
  // its end, and the job ends at the step boundary after it.
  const std::vector<std::string> names{"z1.zip", "z2.zip", "z3.zip"};
  const auto made = archives.make(root / "many", names);
  write_list({dos_path(root / "many")});
  ArchiverHold hold(root / "hold");

  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"},
                                        standard_environment_with(hold.comspec_entry())));
  ASSERT_TRUE(hold.wait_for_starts(1, seconds(20))) << session.last_picture().dump();
  // A silent command never shows the cursor.
  ASSERT_TRUE(session.wait_for(
      [](const ScreenPicture& picture) {
        return picture.text(14, 30, 12) == "Processing: " && !picture.cursor_visible;
      },
      seconds(10)))
      << session.last_picture().dump();
  session.send_keys({"F10"});
  ASSERT_TRUE(session.wait_until_input_read(seconds(5))) << "F10 was not read";
  hold.release_one();

  const auto finishing = session.wait_for(
      [](const ScreenPicture& picture) { return picture.text(16, 14, 9) == "THANK YOU"; },
      seconds(60));
  ASSERT_TRUE(finishing) << session.last_picture().dump();
  hold.release_all();
  EXPECT_EQ(hold.starts(), 1) << "no archiver command after the one F10 came during";
  EXPECT_EQ(count_updated(made), 1) << "the command F10 came during ran to its end";
  EXPECT_TRUE(ends_with_total(session, 1));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

TEST_F(AbortKey, DuringTheClosingMessageStartsItOverOnce) {
  const auto made = archives.make(root / "one", {"a.zip", "b.zip"});
  write_list({dos_path(root / "one")});
  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));

  // Row 18 is typed out one character a tenth of a second: F10 in the middle of it.
  const auto typed_length = [](const ScreenPicture& picture) {
    const std::string row = picture.row_text(18);
    const auto last = row.find_last_not_of(' ');
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  };
  // Row 18 of the working screen (the total) is as long: the closing message must be on.
  ASSERT_TRUE(session.wait_for(
      [&](const auto& picture) {
        return picture.text(16, 14, 9) == "THANK YOU" && typed_length(picture) >= 26;
      },
      seconds(30)))
      << session.last_picture().dump();
  session.send_keys({"F10"});

  // The banner is drawn again and the message starts over: row 18 is short again.
  ASSERT_TRUE(
      session.wait_for([&](const auto& picture) { return typed_length(picture) < 20; }, seconds(5)))
      << session.last_picture().dump();
  // A second F10 changes nothing: the typing only goes on from here to the end.
  session.send_keys({"F10"});
  int longest = 0;
  bool started_over_again = false;
  ExpectedScreen closing;
  expect_title_banner(closing);
  expect_closing_message(closing, 2);
  session.wait_for(
      [&](const ScreenPicture& picture) {
        const int length = typed_length(picture);
        if (length < longest) started_over_again = true;
        longest = std::max(longest, length);
        return closing.shown_in(picture, 1, 25);
      },
      seconds(30));
  EXPECT_FALSE(started_over_again);

  EXPECT_TRUE(ends_with_total(session, 2));
  EXPECT_TRUE(archives.carry(made, abort_key_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
}

}  // namespace
}  // namespace quillmark::testing
