// The keyboard while a command runs in the real program: the keys typed reach the command,
// and the cursor shows once the command waits to read them, not before.
#include <gtest/gtest.h>

#include "scratch_job.h"
#include "support/test_interpreter.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

bool shows(const ScreenPicture& picture, std::string_view text) {
  for (int row = 12; row <= 25; ++row) {
    if (picture.row_text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

class CommandKeyboard : public ScratchJob {};

TEST_F(CommandKeyboard, KeysTypedWhileACommandReadsReachItAndTheCursorShowsWhileItWaits) {
  write_comment_file(root.path(), "Keys\r\n");
  archives.make(root / "one", {"a.zip"});
  write_list({dos_path(root / "one")});
  std::filesystem::create_directories(root / "interp");
  // The listing is the bundled interpreter's; the archiver command is a program that reads
  // a line from its console and shows it in brackets, then lingers so that it can be seen.
  const std::string comspec = install_interpreter_script(
      root / "interp" / "command.com",
      "#!/bin/sh\n"
      "case \"$2\" in [Pp][Kk][Zz][Ii][Pp]*) '" +
          test_interpreter_path() + "' /C READ; sleep 1; exit ;; esac\nexec '" +
          (std::filesystem::path(QUILLMARK_LIBEXEC_DIR) / "command").string() + "' \"$@\"\n");
  TmuxSession session(
      quillmark_program(root.path(), {"jobs.lst"}, standard_environment_with(comspec)));

  const auto waiting = session.wait_for(
      [](const ScreenPicture& picture) {
        return picture.text(14, 30, 12) == "Processing: " && picture.cursor_visible;
      },
      seconds(20));
  ASSERT_TRUE(waiting) << session.last_picture().dump();
  EXPECT_FALSE(shows(*waiting, "[")) << "the command has written nothing yet";
  session.send_text("hi");
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for([](const ScreenPicture& picture) { return shows(picture, "[hi]"); },
                               seconds(10)))
      << session.last_picture().dump();
  EXPECT_TRUE(ends_with_total(session, 1));
}

}  // namespace
}  // namespace quillmark::testing
