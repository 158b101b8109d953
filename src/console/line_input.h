// Line input: a prompt, then one line typed and edited on the screen (or read from
// redirected standard input), turned into one text value.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "console/keyboard_context.h"
#include "core/text.h"

namespace quillmark::console {

/// Line input as the job's flow uses it: a prompt, then one edited line stored into
/// `target` as a text.
class LineInput {
 public:
  virtual ~LineInput() = default;
  virtual void read_line(std::string_view prompt, Text& target) = 0;
};

/// Writes the prompt and "? ", edits a line until Enter, and stores its value in
/// `target`; a line without a value gives "Redo from start" and the prompt again, the
/// target unchanged. Ctrl+C or Ctrl+Break ends the program through break_exit. Standard
/// input that is not the console is read byte by byte as typed keys; a line there ends at
/// CR, LF or the two together, and input that runs out is "Input past end of file".
void read_line(KeyboardContext& context, std::string_view prompt, std::string& target,
               std::source_location site = std::source_location::current());

/// Line input on the program's keyboard and screen.
class KeyboardLineInput final : public LineInput {
 public:
  explicit KeyboardLineInput(KeyboardContext& context) : context_(context) {}
  void read_line(std::string_view prompt, Text& target) override;

 private:
  KeyboardContext& context_;
};

}  // namespace quillmark::console
