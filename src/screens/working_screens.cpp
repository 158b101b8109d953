// The working screens.
#include "screens/working_screens.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "console/colour.h"
#include "core/ascii.h"

namespace quillmark::screens {

namespace colour = console::colour;

namespace {

// Where a labelled row starts, and its two colours (foregrounds).
struct RowLayout {
  int row;
  int column;
  int label_colour;
  int value_colour;
};

// The panel's labels are grey.
RowLayout panel_row(int row, int column, int value_colour) {
  // Each panel caller picks its column so that label and value meet at column 42: "Processing: "
  // is 12 characters from column 30, "Files This Dir: " 16 from column 26, and the other labels 17
  // from column 25. A changed label needs its column changed with it.
  return {row, column, colour::grey, value_colour};
}

// One labelled row: the label, then the value's pieces, each meeting the fit rule by
// itself; the last piece ends the line.
void labelled_row(ScreenContext& screen, const RowLayout& layout, std::string_view label,
                  std::initializer_list<std::string_view> pieces) {
  console::TextConsole& console = screen.console;
  screen.poll_abort_key();
  console.move_cursor(layout.row, layout.column);
  screen.poll_abort_key();
  console.set_colour(layout.label_colour, std::nullopt);
  screen.poll_abort_key();
  console.print_text(label);
  screen.poll_abort_key();
  console.set_colour(layout.value_colour, std::nullopt);
  screen.poll_abort_key();
  // The list must hold at least one piece, since the last one is read without a check.
  const std::string_view* last = pieces.end() - 1;
  for (const std::string_view* piece = pieces.begin(); piece != last; ++piece) {
    console.print_text(*piece);
    // This poll belongs to the piece that follows, so the last piece also gets its own before
    // print_line.
    screen.poll_abort_key();
  }
  console.print_line(*last);
}

}  // namespace

// A length of 20 gives 30; 19 gives 30.5 and 21 gives 29.5, and both round to 30. The result stays
// at 1 or more up to a length of 78.
int centred_column(int length) {
  const double column = 40.0 - static_cast<double>(length) / 2.0;
  return static_cast<int>(std::nearbyint(column));  // the default rounding: half to even
}

void show_reading_banner(ScreenContext& screen, std::string_view banner_text,
                         std::string_view slot) {
  screen.poll_abort_key();
  screen.console.clear_viewport();
  // Only the length of banner_text counts here; what is drawn is the fixed label and the
  // upper-cased slot.
  const int column = centred_column(static_cast<int>(banner_text.size()));
  labelled_row(screen, {16, column, colour::blue, colour::black},
               "READING DIRECTORY: ", {ascii_upper_case(slot)});
}

void show_progress_archive(ScreenContext& screen, std::string_view archive_name) {
  const std::string name = ascii_upper_case(archive_name);
  // The row is not cleared between archives, so the blanks wipe what a longer name left: "A.ZIP"
  // and 12 blanks cover 17 columns, enough for a full 12-character 8.3 name.
  const std::string blanks(12, ' ');
  labelled_row(screen, panel_row(14, 30, colour::blue), "Processing: ", {name, blanks});
}

void show_progress_counts(ScreenContext& screen, const ProgressFigures& figures) {
  const std::string slot = ascii_upper_case(figures.slot);
  const std::string comment_dir = ascii_upper_case(figures.comment_dir);
  labelled_row(screen, panel_row(16, 26, colour::black),
               "Files This Dir: ", {figures.files_this_dir});
  labelled_row(screen, panel_row(18, 25, colour::black),
               "Total Processed: ", {figures.total_processed});
  labelled_row(screen, panel_row(20, 25, colour::magenta), "    Current Dir: ", {slot});
  // The two pieces are printed with nothing between them, so comment_dir has to bring its own
  // closing separator.
  labelled_row(screen, panel_row(22, 25, colour::magenta),
               "   Comment File: ", {comment_dir, "QUILLMRK.CMT"});
}

void show_totals_line(ScreenContext& screen, std::string_view total_processed) {
  // Built only to be measured: its label is as long as the one drawn, 17 characters, so a total of
  // "123" makes 20 and starts at column 30.
  const std::string measure = "total processed: " + std::string(total_processed);
  const int column = centred_column(static_cast<int>(measure.size()));
  labelled_row(screen, {20, column, colour::grey, colour::red},
               "Total Processed: ", {total_processed});
}

}  // namespace quillmark::screens
