// What the real program draws in tmux, as tmux holds it: the banner's walls solid, and
// frames sent without synchronized output, since tmux does not say it knows the mode.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "program_process.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

constexpr int blue = 1;
constexpr int cyan = 3;

bool banner_drawn(const ScreenPicture& picture) {
  return picture.text(3, 42, 30) == "ZIP COMMENT CHANGE UTILITY 1.0";
}

TEST(TerminalDrawing, TheBannersWallsAreBlueBlocksOnBlueInsideTheCyan) {
  ShortScratchDirectory root;
  write_comment_file(root.path(), "Walls\r\n");
  write_list_file(root.path());
  TmuxSession session(quillmark_program(root.path(), {"jobs.lst"}));
  const auto picture = session.wait_for(banner_drawn, seconds(10));
  ASSERT_TRUE(picture) << session.last_picture().dump();

  // The edges and the side walls: every cell a full block, blue, on blue, so that no
  // font shows a line of the banner's cyan under a block shorter than the line.
  std::vector<std::pair<int, int>> walls;
  for (int column = 1; column <= 80; ++column)
    walls.insert(walls.end(), {{1, column}, {11, column}});
  for (int row = 2; row <= 10; ++row)
    for (const int column : {1, 2, 79, 80}) walls.emplace_back(row, column);
  for (const auto& [row, column] : walls) {
    const ScreenCell& cell = picture->at(row, column);
    EXPECT_EQ(cell.character, 0xDB) << "row " << row << ", column " << column;
    EXPECT_EQ(cell.foreground, blue) << "row " << row << ", column " << column;
    EXPECT_EQ(cell.background, blue) << "row " << row << ", column " << column;
  }
  // Inside the frame and beside its walls, the banner's own background.
  for (const auto& [row, column] : {std::pair{2, 3}, {5, 40}, {10, 78}, {9, 11}})
    EXPECT_EQ(picture->at(row, column).background, cyan) << "row " << row << ", column " << column;
  EXPECT_EQ(picture->at(3, 42).attribute(), 0x3F);
  EXPECT_TRUE(session.wait_for_exit(seconds(20)));
}

TEST(TerminalDrawing, FramesAreNotSynchronizedWhereTheTerminalDoesNotAnswer) {
  ShortScratchDirectory root;
  write_comment_file(root.path(), "Frames\r\n");
  write_list_file(root.path());
  // script(1) between tmux and the program keeps everything the program sends. Its
  // command is a shell's: the program's name comes to it in a variable, unquoted.
  const std::filesystem::path log = root / "sent.log";
  std::vector<std::string> environment = standard_environment();
  environment.push_back("QUILLMARK_UNDER_TEST=" + quillmark_command_line({}).front());
  TmuxProgram program = quillmark_program(root.path(), {}, environment);
  program.arguments = {
      "/usr/bin/script", "-q", "-f", "-e", "-c", "exec \"$QUILLMARK_UNDER_TEST\" jobs.lst",
      log.string()};
  TmuxSession session(program);
  ASSERT_TRUE(session.wait_for(banner_drawn, seconds(10))) << session.last_picture().dump();
  ASSERT_EQ(session.wait_for_exit(seconds(20)), 0);

  std::ifstream in(log, std::ios::binary);
  const std::string sent{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(sent.find("ZIP COMMENT CHANGE UTILITY 1.0"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[?2026$p"), std::string::npos) << "the terminal was asked";
  EXPECT_EQ(sent.find("\x1b[?2026h"), std::string::npos) << "tmux 3.3 does not answer";
  EXPECT_EQ(sent.find("\x1b[?2026l"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::testing
