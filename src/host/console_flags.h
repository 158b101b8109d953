// Whether DOS standard input and standard output are the console: decided once at
// start and never looked at again.
#pragma once

namespace quillmark::platform {

struct ConsoleFlags {
  bool input_is_console = true;
  bool output_is_console = true;
};

/// Reads the flags from the host: a handle is the console when it is a terminal.
/// Files, pipes and the null device are not.
ConsoleFlags decide_console_flags();

}  // namespace quillmark::platform
