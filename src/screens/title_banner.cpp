// The title banner, step by step.
#include "screens/title_banner.h"

#include <string>

#include "console/colour.h"
#include "screens/settings.h"

namespace quillmark::screens {

namespace colour = console::colour;

namespace {

constexpr char full_block = '\xDB';

}  // namespace

void show_title_banner(ScreenContext& screen) {
  console::TextConsole& console = screen.console;
  const std::string block(1, full_block);
  const std::string block_line(80, full_block);
  auto step = [&] { screen.poll_abort_key(); };

  step();
  console.clear_viewport();
  step();
  console.set_viewport(1, 12);
  step();
  console.set_colour(std::nullopt, colour::light_cyan);
  step();
  console.clear_viewport();
  step();
  console.set_colour(colour::blue, std::nullopt);

  // The top edge, then the walls in the order the frame has always been drawn in.
  step();
  console.move_cursor(1, 1);
  console.print_line(block_line);
  auto wall = [&](int first_row, int last_row, int column) {
    for (int row = first_row; row <= last_row; ++row) {
      step();
      console.move_cursor(row, column);
      console.print_line(block);
    }
  };
  for (int column : {1, 2, 79, 80}) wall(2, 7, column);
  for (int column : {2, 79, 1, 80}) wall(8, 11, column);

  step();
  console.move_cursor(3, 8);
  console.set_colour(colour::bright_white, std::nullopt);
  console.print_text("VELLORA SOFTWARE'S ");
  step();
  console.set_colour(colour::magenta, std::nullopt);
  console.print_text(" * QUILLMARK * ");
  step();
  console.set_colour(colour::bright_white, std::nullopt);
  console.print_line("ZIP COMMENT CHANGE UTILITY 1.0");

  step();
  console.move_cursor(7, 29);
  console.set_colour(colour::red, std::nullopt);
  console.print_line("ANOTHER PROGRAM FROM:");

  step();
  console.move_cursor(9, 12);
  console.set_colour(colour::blue, std::nullopt);
  console.print_text("The VELLORA PROJECT...the Next GeneratioN");
  step();
  console.set_colour(colour::yellow, std::nullopt);
  console.print_line(" " + std::string(maker_telephone));

  // The bottom edge is written on row 12 and scrolled up into row 11, which carries the
  // walls of row 11 up to row 10 and leaves row 12 empty.
  step();
  console.set_viewport(10, 12);
  step();
  console.move_cursor(12, 1);
  console.set_colour(colour::blue, colour::light_cyan);
  console.print_line(block_line);

  step();
  console.set_viewport(12, 24);
  step();
  console.set_colour(colour::black, colour::white);
}

}  // namespace quillmark::screens
