// The program in terminals of other sizes and kinds: a terminal smaller than 80x25 is
// refused before anything is drawn, what was on the screen before the run stays in the
// scrollback and a larger terminal shows no stale text beside or below the picture, a
// resize clips the picture and a grown terminal gets it back whole, and TERM=dumb draws
// nothing.
#include <gtest/gtest.h>

#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view terminal_size_comment = "Comment for terminals of every size\r\n";

/// `lines` numbered lines of `width` characters: "line 7 " then the line's last digit.
std::string numbered_lines_script(int lines, int width) {
  return "i=1; while [ $i -le " + std::to_string(lines) +
         " ]; do l=\"line $i \"; while [ ${#l} -lt " + std::to_string(width) +
         " ]; do l=\"$l${i#${i%?}}\"; done; echo \"$l\"; i=$((i+1)); done; ";
}

/// The program run by a shell that first fills the terminal with numbered lines.
TmuxProgram after_numbered_lines(const TmuxProgram& program, int lines, int width) {
  TmuxProgram shell = program;
  shell.arguments = {"/bin/sh", "-c", numbered_lines_script(lines, width) + "exec \"$@\"", "sh"};
  shell.arguments.insert(shell.arguments.end(), program.arguments.begin(), program.arguments.end());
  return shell;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

class TerminalSizes : public ScratchJob {
 protected:
  void SetUp() override { write_comment_file(root.path(), terminal_size_comment); }
};

TEST_F(TerminalSizes, SmallerThan80x25IsRefusedBeforeAnythingIsDrawn) {
  const auto made = archives.make(root / "zips", {"a.zip"});
  write_list({dos_path(root / "zips")});
  const std::pair<int, int> sizes[] = {{60, 20}, {79, 25}, {80, 24}};
  for (const auto& [columns, rows] : sizes) {
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    TmuxProgram program = quillmark_program(root.path(), {"jobs.lst"});
    program.columns = columns;
    program.rows = rows;
    TmuxSession session(program);
    EXPECT_EQ(session.wait_for_exit(seconds(10)), 2) << size;
    // Standard error is the terminal here: its one line is all the pane shows.
    const std::vector<std::string> lines = session.capture_lines();
    ASSERT_FALSE(lines.empty()) << size;
    EXPECT_EQ(lines[0].substr(0, lines[0].find_last_not_of(' ') + 1),
              "quillmark: this terminal is " + size + "; QUILLMARK needs at least 80x25");
    for (std::size_t row = 1; row < lines.size(); ++row)
      EXPECT_TRUE(blank(lines[row])) << size << " row " << row + 1 << ": " << lines[row];
    EXPECT_TRUE(archives.carry(made, old_archive_comment)) << size;
    EXPECT_FALSE(holds_listing_file(root.path())) << size;
  }
}

// The terminal is filled with numbered lines as wide as it is before the run.
TEST_F(TerminalSizes, ScreenBeforeTheRunStaysInTheScrollbackAndNothingStaysBesideThePicture) {
  const auto made = archives.make(root / "zips", {"a.zip", "b.zip"});
  write_list({dos_path(root / "zips")});
  TmuxProgram program = after_numbered_lines(quillmark_program(root.path(), {"jobs.lst"}), 60, 120);
  program.columns = 120;
  program.rows = 40;
  TmuxSession session(program);
  ASSERT_TRUE(ends_with_total(session, 2));
  EXPECT_TRUE(archives.carry(made, terminal_size_comment));

  // Nothing of them beside or below the picture.
  const std::vector<std::string> lines = session.capture_lines();
  ASSERT_EQ(lines.size(), 40u);
  for (std::size_t row = 0; row < lines.size(); ++row) {
    // Rows of the picture hold 80 glyphs, some of them 3 bytes long: count characters.
    std::size_t characters = 0;
    std::size_t beside = std::string::npos;
    for (std::size_t at = 0; at < lines[row].size(); ++at) {
      if ((static_cast<unsigned char>(lines[row][at]) & 0xC0) == 0x80) continue;
      if (++characters == 81) beside = at;
    }
    const std::string_view rest = beside == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(lines[row]).substr(beside);
    if (row < 25) {
      EXPECT_TRUE(blank(rest)) << "row " << row + 1 << ": " << lines[row];
    } else {
      EXPECT_TRUE(blank(lines[row])) << "row " << row + 1 << ": " << lines[row];
    }
  }

  // Every numbered line is there to scroll back to, in order and once, above the picture.
  const std::vector<std::string> history = session.capture_lines(TmuxSession::History::with);
  std::size_t found = 0;
  std::size_t last_line_at = 0;
  for (std::size_t at = 0; at < history.size(); ++at) {
    if (!history[at].starts_with("line ")) continue;
    ++found;
    EXPECT_TRUE(history[at].starts_with("line " + std::to_string(found) + " ")) << history[at];
    last_line_at = at;
  }
  EXPECT_EQ(found, 60u);
  ASSERT_GE(history.size(), 40u);
  EXPECT_LT(last_line_at, history.size() - 40) << "the numbered lines lie above the screen";
}

TEST_F(TerminalSizes, ResizeDuringARunClipsThePictureAndAGrownTerminalGetsItBack) {
  std::filesystem::create_directories(root / "bin");
  const std::string comspec =
      install_test_interpreter(root / "bin", ArchiverPlacement::beside_interpreter, 1200);
  const auto made = archives.make(root / "zips", {"a.zip", "b.zip", "c.zip", "d.zip"});
  write_list({dos_path(root / "zips")});
  TmuxSession session(
      quillmark_program(root.path(), {"jobs.lst"}, standard_environment_with(comspec)));

  // The picture in full while the first archive's panel stands.
  const auto panel_shown = [](const ScreenPicture& picture) {
    return picture.text(14, 30, 12) == "Processing: " &&
           picture.text(22, 25, 17) == "   Comment File: ";
  };
  const std::optional<ScreenPicture> full = session.wait_for(panel_shown, seconds(20));
  ASSERT_TRUE(full) << session.last_picture().dump();

  // Shrunk: each row shows its first 60 cells, nothing piles up in the last column, and
  // nothing of rows 21 to 25 lands on row 20. The banner and the directory stay the same
  // while the panel's counts move on.
  session.resize(60, 20);
  const auto clipped = [&](const ScreenPicture& picture) {
    for (int row = 1; row <= 25; ++row) {
      const bool kept = row <= 11 || row == 20;
      if (kept && picture.text(row, 1, 60) != full->text(row, 1, 60)) return false;
      if (row > 20 && !blank(picture.row_text(row))) return false;
      if (!blank(picture.text(row, 61, 20))) return false;
    }
    return picture.text(14, 30, 12) == "Processing: ";
  };
  // The repaint comes with the next frame, once the archive at work is done.
  ASSERT_TRUE(session.wait_for(clipped, seconds(10))) << "expected the first 60 columns of\n"
                                                      << full->dump() << "shown:\n"
                                                      << session.last_picture().dump();

  // Grown again: the whole picture, the cells the small terminal did not have included.
  session.resize(80, 25);
  const auto whole = [&](const ScreenPicture& picture) {
    for (int row = 1; row <= 11; ++row)
      if (picture.row_text(row) != full->row_text(row)) return false;
    return picture.row_text(20) == full->row_text(20) &&
           picture.row_text(22) == full->row_text(22) && panel_shown(picture);
  };
  ASSERT_TRUE(session.wait_for(whole, seconds(10))) << "expected\n"
                                                    << full->dump() << "shown:\n"
                                                    << session.last_picture().dump();
  EXPECT_TRUE(ends_with_total(session, 4));
  EXPECT_TRUE(archives.carry(made, terminal_size_comment));
}

TEST_F(TerminalSizes, ResizeWhileAPromptWaitsRepaintsWithoutAKey) {
  TmuxSession session(quillmark_program(root.path()));
  const auto waiting = [](const ScreenPicture& picture) {
    return picture.text(16, 2, static_cast<int>(comment_prompt.size())) == comment_prompt &&
           picture.cursor_visible;
  };
  const std::optional<ScreenPicture> full = session.wait_for(waiting, seconds(10));
  ASSERT_TRUE(full) << session.last_picture().dump();

  session.resize(60, 20);
  ASSERT_TRUE(session.wait_for(
      [&](const ScreenPicture& picture) {
        for (int row = 1; row <= 20; ++row)
          if (picture.text(row, 1, 60) != full->text(row, 1, 60)) return false;
        return true;
      },
      seconds(5)))
      << session.last_picture().dump();
  session.resize(80, 25);
  ASSERT_TRUE(session.wait_for(
      [&](const ScreenPicture& picture) {
        for (int row = 1; row <= 25; ++row)
          if (picture.row_text(row) != full->row_text(row)) return false;
        return waiting(picture) && picture.cursor_row == full->cursor_row &&
               picture.cursor_column == full->cursor_column;
      },
      seconds(5)))
      << "expected\n"
      << full->dump() << "shown:\n"
      << session.last_picture().dump();
}

TEST_F(TerminalSizes, DumbTerminalGetsNothingDrawnAndTheJobStillRuns) {
  const auto made = archives.make(root / "zips", {"a.zip", "b.zip"});
  write_list({dos_path(root / "zips")});
  std::vector<std::string> environment = standard_environment();
  for (std::string& entry : environment)
    if (entry.starts_with("TERM=")) entry = "TERM=dumb";
  TmuxSession session(
      after_numbered_lines(quillmark_program(root.path(), {"jobs.lst"}, environment), 5, 10));
  EXPECT_EQ(session.wait_for_exit(seconds(30)), 0);
  EXPECT_TRUE(archives.carry(made, terminal_size_comment));
  EXPECT_FALSE(holds_listing_file(root.path()));
  // The lines before the run are all the pane shows: no picture, no control sequences.
  const std::vector<std::string> lines = session.capture_lines();
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (row < 5) {
      EXPECT_TRUE(lines[row].starts_with("line " + std::to_string(row + 1) + " ")) << lines[row];
    } else {
      EXPECT_TRUE(blank(lines[row])) << "row " << row + 1 << ": " << lines[row];
    }
  }
}

}  // namespace
}  // namespace quillmark::testing
