// Console flags from the host's standard handles.
#include "host/console_flags.h"

#include <unistd.h>

namespace quillmark::platform {

ConsoleFlags decide_console_flags() {
  return ConsoleFlags{.input_is_console = ::isatty(0) == 1, .output_is_console = ::isatty(1) == 1};
}

}  // namespace quillmark::platform
