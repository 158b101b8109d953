// The companion command interpreter: `command /C TEXT` carries out one DOS command line,
// the built-in DIR or a host program, with its redirections. The text is never handed to
// a shell; it is taken apart here and the program is started directly.
#include <string>

#include "core/ascii.h"
#include "dos/resident_channel.h"
#include "host/host_calls.h"
#include "interpreter/carry_out.h"
#include "interpreter/resident.h"

// The program keeps this interpreter running for a whole run only when the program file
// carries this marker (a note in the file's first page).
__attribute__((section(".note.quillmark"), used)) static const char resident_interpreter_marker[] =
    QUILLMARK_RESIDENT_INTERPRETER_MARKER;

int main(int argc, char** argv) {
  using namespace quillmark;
  if (argc == 3 && argv[1] == quillmark::platform::resident_option)
    return interpreter::serve_as_resident(argv[2]);
  if (argc < 3 || !ascii_equal_ignoring_case(argv[1], "/C")) {
    interpreter::complain("Usage: command /C TEXT");
    return 1;
  }
  // The text normally comes as one argument; several are joined as DOS would have seen them.
  std::string text = argv[2];
  for (int index = 3; index < argc; ++index) text += std::string(" ") + argv[index];
  platform::HostCalls& calls = platform::host_calls();
  return interpreter::carry_out(interpreter::prepare_command(text, calls), calls);
}
