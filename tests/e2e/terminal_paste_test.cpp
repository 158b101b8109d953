// A path pasted at a prompt arrives whole, however long: the terminal's bracketed paste
// brings it past the 15-key buffer, and a line break in it does not accept the line.
#include <gtest/gtest.h>
#include <signal.h>

#include "run_program_in_pane.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view terminal_paste_comment = "Comment for the pasted directory\r\n";

class TerminalPaste : public ScratchJob {
 protected:
  void SetUp() override { write_comment_file(root.path(), terminal_paste_comment); }
};

TEST_F(TerminalPaste, PathPastedAtTheSecondPromptIsTakenWhole) {
  // The parent of the pasted directory holds archives too: a path cut short reaches them.
  const auto parent = archives.make(root / "archives" / "backup", {"parent.zip"});
  const auto pasted_dir = archives.make(root / "archives" / "backup" / "old", {"one.zip"});
  TmuxSession session(quillmark_program(root.path()));

  // The prompt on `row` with `answer` after it, which may run on over the next row, and
  // the cursor waiting right after the answer.
  const auto prompt_waits = [&](int row, std::string_view prompt, std::string_view answer) {
    return session.wait_for(
        [&](const ScreenPicture& picture) {
          const std::string shown = " " + std::string(prompt) + std::string(answer);
          const std::string rows = picture.row_text(row) + picture.row_text(row + 1);
          const int cursor_cell = static_cast<int>(shown.size());  // counted from 0
          return rows.starts_with(shown) && rows[shown.size()] == ' ' && picture.cursor_visible &&
                 picture.cursor_row == row + cursor_cell / 80 &&
                 picture.cursor_column == 1 + cursor_cell % 80;
        },
        seconds(10));
  };
  const std::string comment_answer = comment_dir();
  ASSERT_TRUE(prompt_waits(16, comment_prompt, ""));
  ASSERT_TRUE(type_line(session, 16, 2 + static_cast<int>(comment_prompt.size()), comment_answer));
  session.send_keys({"Enter"});
  ASSERT_TRUE(prompt_waits(17, directory_prompt, "")) << session.last_picture().dump();

  // Pasted in one burst, with the line break a copied line often brings along.
  const std::string path = dos_path(root / "archives" / "backup" / "old");
  ASSERT_GT(path.size(), 30u);
  session.paste(path + "\n");
  ASSERT_TRUE(prompt_waits(17, directory_prompt, path)) << session.last_picture().dump();
  // The line is still being edited: the line break did not accept it, so Home, which
  // comes after the paste, still moves the cursor to the answer's start, and End back.
  session.send_keys({"Home"});
  const int answer_cell = 1 + static_cast<int>(directory_prompt.size());  // counted from 0
  ASSERT_TRUE(session.wait_for(
      [&](const ScreenPicture& picture) {
        const std::string rows = picture.row_text(17) + picture.row_text(18);
        return rows.starts_with(" " + std::string(directory_prompt) + path) &&
               picture.cursor_visible && picture.cursor_row == 17 + answer_cell / 80 &&
               picture.cursor_column == 1 + answer_cell % 80;
      },
      seconds(10)))
      << session.last_picture().dump();
  session.send_keys({"End"});
  ASSERT_TRUE(prompt_waits(17, directory_prompt, path)) << session.last_picture().dump();
  ExpectedScreen prompts;
  expect_title_banner(prompts);
  expect_comment_prompt(prompts, comment_answer);
  prompts.background(12, 25, 7);
  EXPECT_TRUE(prompts.matches(session.capture(), 1, 16));

  session.send_keys({"Enter"});
  EXPECT_TRUE(ends_with_total(session, 1));
  EXPECT_TRUE(archives.carry(pasted_dir, terminal_paste_comment));
  EXPECT_TRUE(archives.carry(parent, old_archive_comment));
}

TEST_F(TerminalPaste, PasteBeyondTheLineLimitKeepsWhatFits) {
  TmuxSession session(quillmark_program(root.path()));
  ASSERT_TRUE(session.wait_for(
      [](const ScreenPicture& picture) {
        return picture.text(16, 2, static_cast<int>(comment_prompt.size())) == comment_prompt &&
               picture.cursor_visible;
      },
      seconds(10)));
  // 300 characters pasted at the first prompt: the line holds 255.
  session.paste(std::string(300, 'x'));
  const int answer_column = 2 + static_cast<int>(comment_prompt.size());
  const int first_row_cells = 81 - answer_column;
  const auto filled = session.wait_for(
      [&](const ScreenPicture& picture) {
        // The answer runs on over the next rows: 255 cells from the answer's column.
        const int last_cells = 255 - first_row_cells - 2 * 80;
        return picture.text(16, answer_column, first_row_cells) ==
                   std::string(static_cast<std::size_t>(first_row_cells), 'x') &&
               picture.row_text(17) == std::string(80, 'x') &&
               picture.row_text(18) == std::string(80, 'x') &&
               picture.text(19, 1, last_cells + 1) ==
                   std::string(static_cast<std::size_t>(last_cells), 'x') + " ";
      },
      seconds(10));
  EXPECT_TRUE(filled) << session.last_picture().dump();
  // Typed keys still work after it: Esc erases the line, and typing starts afresh.
  session.send_keys({"Escape"});
  ASSERT_TRUE(session.wait_for(
      [&](const ScreenPicture& picture) {
        return picture.text(16, answer_column, 3) == "   " && picture.cursor_row == 16;
      },
      seconds(5)))
      << session.last_picture().dump();
  EXPECT_TRUE(type_line(session, 16, answer_column, comment_dir()));
}

// However the program ends while a line is read, the terminal stops marking pastes: a
// paste into the shell after it is plain text.
TEST_F(TerminalPaste, BracketedPasteIsOffAfterEveryWayOutOfAPrompt) {
  enum class WayOut { break_key, terminate_signal, hang_up_signal, normal_end };
  struct Case {
    const char* name;
    WayOut way_out;
    int status;
  };
  const Case cases[] = {
      {"break_key", WayOut::break_key, 130},
      {"sigterm", WayOut::terminate_signal, 128 + SIGTERM},
      {"sighup", WayOut::hang_up_signal, 128 + SIGHUP},
      {"normal_end", WayOut::normal_end, 0},
  };
  for (const Case& test : cases) {
    const std::filesystem::path working_directory = root / test.name;
    std::filesystem::create_directories(working_directory);
    ProgramInPane pane(working_directory, {}, standard_environment());
    const std::optional<pid_t> program = pane.program_id(seconds(10));
    ASSERT_TRUE(program) << test.name;
    const auto at_prompt = [&](int row, std::string_view prompt) {
      return pane.session().wait_for(
          [&](const ScreenPicture& picture) {
            return picture.text(row, 2, static_cast<int>(prompt.size())) == prompt &&
                   picture.cursor_visible;
          },
          seconds(10));
    };
    ASSERT_TRUE(at_prompt(16, comment_prompt)) << test.name;
    switch (test.way_out) {
      case WayOut::break_key:
        pane.session().send_keys({"C-c"});
        // The closing wait shows the cursor once it takes keys.
        ASSERT_TRUE(pane.session().wait_for(
            [](const ScreenPicture& picture) {
              return picture.row_text(17).starts_with("Hit any key to return to system") &&
                     picture.cursor_visible;
            },
            seconds(10)))
            << pane.session().last_picture().dump();
        pane.session().send_keys({"x"});
        break;
      case WayOut::terminate_signal:
        ASSERT_EQ(::kill(*program, SIGTERM), 0);
        break;
      case WayOut::hang_up_signal:
        ASSERT_EQ(::kill(*program, SIGHUP), 0);
        break;
      case WayOut::normal_end:
        pane.session().paste(comment_dir());
        pane.session().send_keys({"Enter"});
        ASSERT_TRUE(at_prompt(17, directory_prompt)) << test.name;
        pane.session().paste(dos_path(root.path()));
        pane.session().send_keys({"Enter"});
        break;
    }
    ASSERT_TRUE(pane.wait_for_prompt(seconds(30))) << test.name << "\n"
                                                   << pane.session().last_picture().dump();
    EXPECT_EQ(pane.program_status(), test.status) << test.name;
    EXPECT_EQ(pane.line_pasted_after("pasted text", seconds(5)), "pasted text") << test.name;
  }
}

}  // namespace
}  // namespace quillmark::testing
