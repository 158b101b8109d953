// Running the built QUILLMARK in a tmux window, and the pictures of its screens: what the
// end-to-end tests need beyond a plain tmux session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"
#include "tmux_expected_screen.h"
#include "tmux_session.h"

namespace quillmark::testing {

/// A scratch directory /tmp/qmXXXXXX (a valid 8.3 name, so its DOS path is the host path
/// upper-cased), removed with everything in it at the end.
class ShortScratchDirectory {
 public:
  ShortScratchDirectory();
  ~ShortScratchDirectory();
  ShortScratchDirectory(const ShortScratchDirectory&) = delete;
  ShortScratchDirectory& operator=(const ShortScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// The DOS path of a host path: drive C: for the root, backslashes, upper case.
std::string dos_path(const std::filesystem::path& host_path);

/// The environment a run gets: a plain PATH, TERM, a UTF-8 locale; no COMSPEC.
std::vector<std::string> standard_environment();

/// build/bin/quillmark with the given arguments, run in `working_directory`.
TmuxProgram quillmark_program(const std::filesystem::path& working_directory,
                              std::vector<std::string> arguments = {},
                              std::vector<std::string> environment = standard_environment());

/// Where the archiver comes from for a test interpreter.
enum class ArchiverPlacement {
  beside_interpreter,  // a link to the bundled archiver next to the interpreter
  missing,             // nowhere: the interpreter answers "Bad command or file name"
};

/// Sets up `directory` as the home of an interpreter for COMSPEC: COMMAND.COM there runs a
/// copy of the bundled interpreter (which looks for programs in its own directory first),
/// and after each archiver command it lingers `linger_ms` before ending, so that the screen
/// of that moment can be looked at. Returns the COMSPEC value.
std::string install_test_interpreter(const std::filesystem::path& directory,
                                     ArchiverPlacement archiver, int linger_ms);

/// Writes the shell script `script` (`body`, which starts with its #! line) that stands for
/// COMMAND.COM, and makes it executable. Returns the COMSPEC entry that names it.
std::string install_interpreter_script(const std::filesystem::path& script, std::string_view body);

/// Whether `directory` holds the temporary listing NAMES.TMP, in any letter case.
bool holds_listing_file(const std::filesystem::path& directory);

/// Waits for the whole final screen (banner, closing message, totals line for `total`)
/// and checks it; then for the program to end with exit status `status` (0, or 3 when it
/// left work undone, whose account then follows the picture).
::testing::AssertionResult ends_with_total(TmuxSession& session, int total, int status = 0);

// Pictures of the program's screens. Each adds its cells to `screen`.

/// Rows 1 to 11: the framed title banner with its texts and colours.
void expect_title_banner(ExpectedScreen& screen);
/// Rows 12 to 25 after the closing message and the totals line for `total`.
void expect_closing_message(ExpectedScreen& screen, int total);
/// The two prompts as read_line shows them, with the "? " it adds; both start in column 2.
inline constexpr std::string_view comment_prompt = "PATH <Drive & Dir> location of QUILLMRK.CMT? ";
inline constexpr std::string_view directory_prompt =
    "PATH <Drive & Dir> location of files to be updated? ";

/// Types `text` into a line being read whose first character goes to row, column: a few
/// keys at a time, each group once the ones before it are on the screen, as a person
/// types (the keyboard buffer holds only 15 keys).
::testing::AssertionResult type_line(TmuxSession& session, int row, int column,
                                     std::string_view text);

/// The prompt on row 16 (comment file, blue) or 17 (directory, black) with its answer.
void expect_comment_prompt(ExpectedScreen& screen, std::string_view answer);
void expect_directory_prompt(ExpectedScreen& screen, std::string_view answer);
/// The reading banner for `slot` (as stored, with its closing backslash), rows 12 to 24.
void expect_reading_banner(ExpectedScreen& screen, std::string_view slot);
/// The progress panel, rows 12 to 24.
struct ProgressPanel {
  std::string archive_name;
  int files_this_dir = 0;
  int total_processed = 0;
  std::string slot;
  std::string comment_dir;
};
void expect_progress_panel(ExpectedScreen& screen, const ProgressPanel& panel);

}  // namespace quillmark::testing
