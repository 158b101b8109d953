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

constexpr int label_colour = colour::grey;

// One row of the panel: the label, then the value's pieces, each meeting the fit rule by
// itself; the last piece ends the line.
void labelled_row(ScreenContext& screen, int row, int column, std::string_view label,
                  int value_colour, std::initializer_list<std::string_view> pieces) {
  console::TextConsole& console = screen.console;
  screen.poll_abort_key();
  console.move_cursor(row, column);
  screen.poll_abort_key();
  console.set_colour(label_colour, std::nullopt);
  screen.poll_abort_key();
  console.print_text(label);
  screen.poll_abort_key();
  console.set_colour(value_colour, std::nullopt);
  screen.poll_abort_key();
  const std::string_view* last = pieces.end() - 1;
  for (const std::string_view* piece = pieces.begin(); piece != last; ++piece) {
    console.print_text(*piece);
    screen.poll_abort_key();
  }
  console.print_line(*last);
}

}  // namespace

int centred_column(int length) {
  const double column = 40.0 - static_cast<double>(length) / 2.0;
  return static_cast<int>(std::nearbyint(column));  // the default rounding: half to even
}

void show_reading_banner(ScreenContext& screen, std::string_view banner_text,
                         std::string_view slot) {
  console::TextConsole& console = screen.console;
  screen.poll_abort_key();
  console.clear_viewport();
  screen.poll_abort_key();
  console.move_cursor(16, centred_column(static_cast<int>(banner_text.size())));
  screen.poll_abort_key();
  console.set_colour(colour::blue, std::nullopt);
  screen.poll_abort_key();
  console.print_text("READING DIRECTORY: ");
  screen.poll_abort_key();
  console.set_colour(colour::black, std::nullopt);
  screen.poll_abort_key();
  console.print_line(ascii_upper_case(slot));
}

void show_progress_archive(ScreenContext& screen, std::string_view archive_name) {
  const std::string name = ascii_upper_case(archive_name);
  const std::string blanks(12, ' ');
  labelled_row(screen, 14, 30, "Processing: ", colour::blue, {name, blanks});
}

void show_progress_counts(ScreenContext& screen, const ProgressFigures& figures) {
  const std::string slot = ascii_upper_case(figures.slot);
  const std::string comment_dir = ascii_upper_case(figures.comment_dir);
  labelled_row(screen, 16, 26, "Files This Dir: ", colour::black, {figures.files_this_dir});
  labelled_row(screen, 18, 25, "Total Processed: ", colour::black, {figures.total_processed});
  labelled_row(screen, 20, 25, "    Current Dir: ", colour::magenta, {slot});
  labelled_row(screen, 22, 25, "   Comment File: ", colour::magenta, {comment_dir, "QUILLMRK.CMT"});
}

void show_totals_line(ScreenContext& screen, std::string_view total_processed) {
  console::TextConsole& console = screen.console;
  const std::string measure = "total processed: " + std::string(total_processed);
  screen.poll_abort_key();
  console.move_cursor(20, centred_column(static_cast<int>(measure.size())));
  screen.poll_abort_key();
  console.set_colour(colour::grey, std::nullopt);
  screen.poll_abort_key();
  console.print_text("Total Processed: ");
  screen.poll_abort_key();
  console.set_colour(colour::red, std::nullopt);
  screen.poll_abort_key();
  console.print_line(total_processed);
}

}  // namespace quillmark::screens
