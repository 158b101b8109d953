// The keyboard while a command runs in the real program: the keys typed reach the command,
// and the cursor shows once the command waits to read them, not before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

// A user's interpreter: the listing by the bundled interpreter, and for each archiver
// command the shell lines `archiver` with the archive's name in $name.
std::string user_interpreter(const std::filesystem::path& root, const std::string& archiver) {
  std::filesystem::create_directories(root / "interp");
  return install_interpreter_script(
      root / "interp" / "command.com",
      "#!/bin/sh\n"
      "case \"$2\" in [Pp][Kk][Zz][Ii][Pp]*) name=${2%% <*}; name=${name##*\\\\}; " +
          archiver + "; exit ;; esac\nexec '" +
          (std::filesystem::path(QUILLMARK_LIBEXEC_DIR) / "command").string() + "' \"$@\"\n");
}

TEST_F(CommandKeyboard, AUsersProgramThatAsksSeesItsAnswerEchoedAndF10IsNeverPassedOn) {
  write_comment_file(root.path(), "Keys\r\n");
  archives.make(root / "one", {"a.zip", "b.zip", "c.zip"});
  write_list({dos_path(root / "one")});
  const std::filesystem::path answers = root / "answers.txt";
  // After its answer the program stays until the test has seen it (20 s at most): once it
  // ends, the viewport scrolls and the next archive's question is written over that line.
  const std::filesystem::path seen = root / "answer.seen";
  const std::string comspec = user_interpreter(
      root.path(),
      "printf 'Change %s? ' \"$name\"; read answer; printf 'got [%s]\\n' \"$answer\"; "
      "echo \"$name:$answer\" >> '" +
          answers.string() + "'; i=0; while [ ! -e '" + seen.string() +
          "' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done");
  TmuxSession session(
      quillmark_program(root.path(), {"jobs.lst"}, standard_environment_with(comspec)));

  const auto asked = [&session](std::string_view question) {
    return session.wait_for(
        [question](const ScreenPicture& picture) {
          return shows(picture, question) && picture.cursor_visible;
        },
        seconds(20));
  };
  ASSERT_TRUE(asked("Change A.ZIP? ")) << session.last_picture().dump();
  // The answer shows as it is typed, while the program still waits for its Enter.
  session.send_text("yes please");
  ASSERT_TRUE(session.wait_for(
      [](const ScreenPicture& picture) {
        return shows(picture, "Change A.ZIP? yes please") && !shows(picture, "got");
      },
      seconds(10)))
      << session.last_picture().dump();
  // Its Enter ends the line: what the program writes next starts the next one.
  session.send_keys({"Enter"});
  const auto answered = session.wait_for(
      [](const ScreenPicture& picture) { return shows(picture, "got [yes please]"); }, seconds(10));
  ASSERT_TRUE(answered) << session.last_picture().dump();
  write_file(seen, "");
  bool line_ended = false;
  for (int row = 13; row <= 25; ++row) {
    line_ended |= answered->row_text(row).starts_with("got [yes please]") &&
                  answered->row_text(row - 1).starts_with("Change A.ZIP? yes please");
  }
  EXPECT_TRUE(line_ended) << answered->dump();

  // F10 at the next question: caught by the program, neither echoed nor read as a key.
  ASSERT_TRUE(asked("Change B.ZIP? ")) << session.last_picture().dump();
  session.send_keys({"F10"});
  session.send_text("no");
  const auto typed = session.wait_for(
      [](const ScreenPicture& picture) { return shows(picture, "Change B.ZIP? no"); }, seconds(10));
  ASSERT_TRUE(typed) << session.last_picture().dump();
  EXPECT_FALSE(shows(*typed, "[21~")) << typed->dump();
  session.send_keys({"Enter"});
  // F10 ended the job after that command: the third archive was never handed over.
  EXPECT_TRUE(ends_with_total(session, 2));
  EXPECT_EQ(file_contents(answers.string()), "A.ZIP:yes please\nB.ZIP:no\n");
}

TEST_F(CommandKeyboard, KeysTypedAheadReachTheNextCommandThatReadsInOrder) {
  write_comment_file(root.path(), "Keys\r\n");
  archives.make(root / "one", {"a.zip", "b.zip"});
  write_list({dos_path(root / "one")});
  // The first archiver command reads nothing for a while; the second reads a line (or
  // gives up after 5 s) and keeps it.
  const std::filesystem::path running = root / "a.running";
  const std::filesystem::path read = root / "b.read";
  const std::string comspec =
      user_interpreter(root.path(), "if [ \"$name\" = A.ZIP ]; then : > '" + running.string() +
                                        "'; sleep 2; else '" + test_interpreter_path() +
                                        "' /C READ > '" + read.string() + "'; fi");
  TmuxSession session(
      quillmark_program(root.path(), {"jobs.lst"}, standard_environment_with(comspec)));

  // Typed while the directory is being read and its pause lasts: into the keyboard buffer,
  // or to the listing command, which reads nothing.
  ASSERT_TRUE(session.wait_for(
      [](const ScreenPicture& picture) { return shows(picture, "READING DIRECTORY"); },
      seconds(20)))
      << session.last_picture().dump();
  session.send_text("ty");
  // Typed while a command runs that does not read them.
  for (int wait = 0; wait < 200 && !std::filesystem::exists(running); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(running));
  session.send_text("ped ahead");
  session.send_keys({"Enter"});
  EXPECT_TRUE(ends_with_total(session, 2));
  EXPECT_EQ(file_contents(read.string()), "[typed ahead]\r\n");
}

}  // namespace
}  // namespace quillmark::testing
