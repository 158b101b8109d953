// Running the built program in tmux, and the pictures of its screens.
#include "tmux_quillmark.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/ascii.h"
#include "program_process.h"
#include "screens/settings.h"

namespace quillmark::testing {
namespace {

// Prepares runs of the program in tmux and describes the screens they should show. The install
// functions put an interpreter in place and return the COMSPEC entry for the environment list that
// quillmark_program takes. The expect functions add their rows to an ExpectedScreen and leave what
// was placed elsewhere alone, so a banner for the upper rows and a message for the lower ones
// combine into one picture. ends_with_total does this for the closing screen and then checks the
// exit status and, after a successful run, the cursor.
constexpr std::uint8_t frame = 0x31;  // blue blocks on cyan
constexpr std::uint8_t white_on_cyan = 0x3F;

}  // namespace

ShortScratchDirectory::ShortScratchDirectory() {
  std::string pattern = "/tmp/qmXXXXXX";
  // mkdtemp writes the generated name over the X characters, so the path is taken from `pattern`
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ShortScratchDirectory::~ShortScratchDirectory() {
  // With an error_code a failed removal is ignored instead of throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The path /tmp/qmAb/command.com becomes C:\TMP\QMAB\COMMAND.COM. The letters' case is lost, so
// the result does not lead back to the host path by itself.
std::string dos_path(const std::filesystem::path& host_path) {
  std::string text = "C:";
  for (const char character : ascii_upper_case(host_path.string()))
    text += character == '/' ? '\\' : character;
  return text;
}

std::vector<std::string> standard_environment() {
  // A fixed list that takes nothing from the environment of the tests themselves.
  return {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=screen", "LANG=C.UTF-8"};
}

TmuxProgram quillmark_program(const std::filesystem::path& working_directory,
                              std::vector<std::string> arguments,
                              std::vector<std::string> environment) {
  TmuxProgram program;
  program.working_directory = working_directory;
  program.environment = std::move(environment);
  program.arguments = quillmark_command_line(arguments);
  return program;
}

std::string install_test_interpreter(const std::filesystem::path& directory,
                                     ArchiverPlacement archiver, int linger_ms) {
  namespace fs = std::filesystem;
  const fs::path libexec = QUILLMARK_LIBEXEC_DIR;
  // The real interpreter goes into a subdirectory because the wrapper script takes the name
  // command.com in `directory` itself.
  const fs::path own = directory / "real";
  fs::create_directories(own);
  fs::copy_file(libexec / "command", own / "command", fs::copy_options::overwrite_existing);
  if (archiver == ArchiverPlacement::beside_interpreter)
    fs::create_symlink(libexec / "pkzip", own / "pkzip");

  char linger[32];
  // The milliseconds are padded to three digits: 1050 gives "1.050", where an unpadded 50 would
  // read as half a second.
  std::snprintf(linger, sizeof linger, "%d.%03d", linger_ms / 1000, linger_ms % 1000);
  // The wrapper runs the real interpreter first and saves its status at once, since the case and
  // sleep commands would overwrite $?. Only a command text that starts with PKZIP, in upper or
  // lower case, is followed by the pause, and the saved status is passed on in either case.
  return install_interpreter_script(directory / "command.com",
                                    "#!/bin/sh\n"
                                    "# $1 is /C, $2 the command text.\n"
                                    "'" +
                                        (own / "command").string() +
                                        "' \"$@\"\n"
                                        "status=$?\n"
                                        "case \"$2\" in [Pp][Kk][Zz][Ii][Pp]*) sleep " +
                                        linger +
                                        " ;; esac\n"
                                        "exit $status\n");
}

std::string install_interpreter_script(const std::filesystem::path& script, std::string_view body) {
  namespace fs = std::filesystem;
  write_file(script, body);
  // Replaces the whole mode with 0750; without the execute bit the script could not be started as
  // a program.
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return "COMSPEC=" + dos_path(script);
}

// Looks only at the entries of `directory` itself, not below it, and ignores the case of the name.
// A directory that cannot be opened throws.
bool holds_listing_file(const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (ascii_upper_case(entry.path().filename().string()) == "NAMES.TMP") return true;
  return false;
}

::testing::AssertionResult ends_with_total(TmuxSession& session, int total, int status_wanted) {
  ExpectedScreen closing;
  expect_title_banner(closing);
  expect_closing_message(closing, total);
  // The closing screen must appear while the session is watched, within 40 s, before the exit is
  // waited for.
  const auto shown = session.wait_for(
      [&](const ScreenPicture& picture) { return closing.shown_in(picture, 1, 25); },
      std::chrono::seconds(40));
  // Compares the last picture once more, since shown_in gives no message and matches lists the
  // cells that differ.
  if (!shown) return closing.matches(session.last_picture(), 1, 25);
  const std::optional<int> status = session.wait_for_exit(std::chrono::seconds(10));
  if (!status) return ::testing::AssertionFailure() << "the program did not end";
  if (*status != status_wanted) return ::testing::AssertionFailure() << "exit status " << *status;
  // The account on standard error follows the picture and takes the cursor with it.
  if (status_wanted != 0) return ::testing::AssertionSuccess();
  // The cursor is given back on the line after the totals line.
  const ScreenPicture last = session.capture();
  // The totals line is row 20, so the cursor belongs at the start of row 21.
  if (last.cursor_row != 21 || last.cursor_column != 1 || !last.cursor_visible)
    return ::testing::AssertionFailure()
           << "the cursor was left at row " << last.cursor_row << ", column " << last.cursor_column
           << (last.cursor_visible ? "" : ", hidden");
  return closing.matches(last, 1, 25);
}

void expect_title_banner(ExpectedScreen& screen) {
  // Each # stands for a full block, so with the frame attribute these cells must be solid blue and
  // are exempt from the background of 3 set for rows 1 to 11.
  const std::string blocks(80, '#');
  screen.text(1, 1, blocks, frame).text(11, 1, blocks, frame);
  for (int row = 2; row <= 10; ++row) screen.text(row, 1, "##", frame).text(row, 79, "##", frame);
  screen.text(3, 8, "VELLORA SOFTWARE'S ", white_on_cyan)
      .text(3, 27, " * QUILLMARK * ", 0x35)
      .text(3, 42, "ZIP COMMENT CHANGE UTILITY 1.0", white_on_cyan)
      .text(7, 29, "ANOTHER PROGRAM FROM:", 0x34)
      .text(9, 12, "The VELLORA PROJECT...the Next GeneratioN", 0x31)
      .text(9, 53, " " + std::string(screens::maker_telephone), 0x3E)
      .background(1, 11, 3);
}

void expect_closing_message(ExpectedScreen& screen, int total) {
  const std::string thanks = "THANK YOU FOR USING VELLORA SOFTWARE'S ";
  int column = 14;
  screen.text(16, column, thanks, 0x71);
  // The column moves from 14 to 53 past the 39 characters; the name between the stars takes 11
  // cells, which puts the second star at column 65.
  column += static_cast<int>(thanks.size());
  screen.text(16, column, "*", 0x70).text(16, column + 1, " QUILLMARK ", 0x75);
  screen.text(16, column + 12, "*", 0x70);

  const std::string reminder = "DON'T FORGET TO CALL THE ";
  screen.text(18, 10, reminder, 0x7F);
  column = 10 + static_cast<int>(reminder.size());
  screen.text(18, column, "VELLORA PROJECT BBS ", 0x71);
  column += 20;
  screen.text(18, column, "* ", 0x70).text(18, column + 2, screens::bulletin_board_telephone, 0x7E);

  const std::string number = std::to_string(total);
  // The 17 is the length of "Total Processed: ". For a total of 12 the whole text has 19
  // characters, so it starts at column 30 and the number at column 47.
  const int totals_column = centred_column(static_cast<int>(17 + number.size()));
  screen.text(20, totals_column, "Total Processed: ", 0x78)
      .text(20, totals_column + 17, number, 0x74)
      .background(12, 25, 7);
}

void expect_comment_prompt(ExpectedScreen& screen, std::string_view answer) {
  // The answer passes through text(), so a # in it would be expected as a full block.
  screen.text(16, 2, std::string(comment_prompt) + std::string(answer), 0x71);
}

void expect_directory_prompt(ExpectedScreen& screen, std::string_view answer) {
  screen.text(17, 2, std::string(directory_prompt) + std::string(answer), 0x70);
}

::testing::AssertionResult type_line(TmuxSession& session, int row, int column,
                                     std::string_view text) {
  // Typing goes on only when the screen shows all that was sent so far: 20 characters go out as 8,
  // 8 and 4, with up to 5 s allowed for each group.
  constexpr std::size_t group = 8;
  for (std::size_t typed = 0; typed < text.size(); typed += group) {
    session.send_text(text.substr(typed, group));
    const std::string shown(text.substr(0, std::min(text.size(), typed + group)));
    if (!session.wait_for(
            [&](const ScreenPicture& picture) {
              // Compares from the first column of the line, so a character lost from an earlier
              // group is noticed too.
              return picture.text(row, column, static_cast<int>(shown.size())) == shown;
            },
            std::chrono::seconds(5)))
      return ::testing::AssertionFailure() << "\"" << shown << "\" did not appear at row " << row
                                           << ", column " << column << ":\n"
                                           << session.last_picture().dump();
  }
  return ::testing::AssertionSuccess();
}

void expect_reading_banner(ExpectedScreen& screen, std::string_view slot) {
  const std::string label = "READING DIRECTORY: ";
  // The label and the slot are centred as one text: with a slot of 7 characters the 26 together
  // start at column 27 and the slot at column 46.
  const int column = centred_column(static_cast<int>(label.size() + slot.size()));
  screen.text(16, column, label, 0x71)
      .text(16, column + static_cast<int>(label.size()), ascii_upper_case(slot), 0x70)
      .background(12, 24, 7);
}

void expect_progress_panel(ExpectedScreen& screen, const ProgressPanel& panel) {
  // The labels end so that each value starts in column 42. The twelve blanks after the archive
  // name must carry the name's own attribute, not just the background.
  screen.text(14, 30, "Processing: ", 0x78)
      .text(14, 42, ascii_upper_case(panel.archive_name) + std::string(12, ' '), 0x71)
      .text(16, 26, "Files This Dir: ", 0x78)
      .text(16, 42, std::to_string(panel.files_this_dir), 0x70)
      .text(18, 25, "Total Processed: ", 0x78)
      .text(18, 42, std::to_string(panel.total_processed), 0x70)
      .text(20, 25, "    Current Dir: ", 0x78)
      .text(20, 42, ascii_upper_case(panel.slot), 0x75)
      .text(22, 25, "   Comment File: ", 0x78)
      .text(22, 42, ascii_upper_case(panel.comment_dir) + "QUILLMRK.CMT", 0x75)
      .background(12, 24, 7);
}

}  // namespace quillmark::testing
