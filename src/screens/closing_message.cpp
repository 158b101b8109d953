// The closing message and its typewriter.
#include "screens/closing_message.h"

#include <string>

#include "console/colour.h"
#include "screens/settings.h"

namespace quillmark::screens {

namespace colour = console::colour;

namespace {

// The typewriter's state for one showing of the message.
class Typewriter {
 public:
  explicit Typewriter(ScreenContext& screen) : screen_(screen) {}

  // Prints the piece first, then waits for the clock's tenth to change and sounds the tone, so the
  // last piece has its wait too. The abort key is polled around each stage and on every turn of
  // the wait.
  void type_out(std::string_view piece) {
    screen_.poll_abort_key();
    screen_.console.print_text(piece);
    screen_.poll_abort_key();
    start_tenth_ = current_tenth();
    // Waits for the next tenth-of-a-second boundary. A count that jumps by two or more, or
    // falls back at midnight, never reaches start + 1; any other change ends the wait then.
    while (seen_tenth_ - 1 != start_tenth_) {
      screen_.poll_abort_key();
      screen_.clock.wait_a_moment();
      seen_tenth_ = current_tenth();
      // Catches the changes that the loop condition misses: from 500 to 503, or from 863999 back
      // to 0 at midnight.
      if (seen_tenth_ != start_tenth_ && seen_tenth_ != start_tenth_ + 1) break;
    }
    screen_.poll_abort_key();
    screen_.clock.tone(0, 0.7f);
  }

  void type_each(std::string_view text) {
    // Each character is a piece with its own wait, so a text of 24 characters crosses at least 24
    // changes of the tenth, about 2.4 seconds.
    for (std::size_t index = 0; index < text.size(); ++index) type_out(text.substr(index, 1));
  }

 private:
  std::int32_t current_tenth() { return tenth_count(screen_.clock.seconds_since_midnight()); }

  ScreenContext& screen_;
  std::int32_t start_tenth_ = 0;
  std::int32_t seen_tenth_ = 0;
};

}  // namespace

std::int32_t tenth_count(float seconds) {
  // For example, 12.34 seconds gives about 123.4 and so 123. A whole day stays below 864001, well
  // within the 32-bit result.
  const float tenths = seconds / 0.1f;
  return static_cast<std::int32_t>(tenths);
}

void show_closing_message(ScreenContext& screen) {
  console::TextConsole& console = screen.console;
  auto step = [&] { screen.poll_abort_key(); };
  auto foreground_colour = [&](int foreground) {
    step();
    console.set_colour(foreground, std::nullopt);
  };

  step();
  console.set_colour(colour::blue, colour::white);
  step();
  console.clear_viewport();
  step();
  console.move_cursor(15, 1);
  step();
  console.print_line("");
  step();
  console.print_text("             THANK YOU FOR USING VELLORA SOFTWARE'S ");
  foreground_colour(colour::black);
  step();
  console.print_text("*");
  foreground_colour(colour::magenta);
  step();
  console.print_text(" QUILLMARK ");
  foreground_colour(colour::black);
  step();
  console.print_line("*");
  step();
  console.print_line("");

  Typewriter typewriter(screen);
  foreground_colour(colour::bright_white);
  // The indentation and the first letter go out as one piece, so the leading spaces cost a single
  // wait.
  typewriter.type_out("         D");
  typewriter.type_each("ON'T FORGET TO CALL THE ");
  foreground_colour(colour::blue);
  typewriter.type_each("VELLORA PROJECT BBS");
  step();
  // Printed directly, without the typewriter's wait and tone, unlike the space after the asterisk
  // below.
  console.print_text(" ");
  foreground_colour(colour::black);
  typewriter.type_out("*");
  typewriter.type_out(" ");
  foreground_colour(colour::yellow);
  typewriter.type_each(bulletin_board_telephone);
}

}  // namespace quillmark::screens
