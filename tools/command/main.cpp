// The companion command interpreter: `command /C TEXT` carries out one DOS command line,
// the built-in DIR or a host program, with its redirections. The text is never handed to
// a shell; it is taken apart here and the program is started directly.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ascii.h"
#include "dos/directory_tables.h"
#include "dos/host_dos_files.h"
#include "host/byte_stream.h"
#include "host/host_calls.h"
#include "interpreter/carry_out.h"

int main(int argc, char** argv) {
  using namespace quillmark;
  platform::HostCalls& calls = platform::host_calls();
  if (argc < 3 || !ascii_equal_ignoring_case(argv[1], "/C")) {
    platform::FileDescriptorSink(STDERR_FILENO, calls).write("Usage: command /C TEXT\r\n");
    return 1;
  }
  // The text normally comes as one argument; several are joined as DOS would have seen them.
  std::string text = argv[2];
  for (int index = 3; index < argc; ++index) text += std::string(" ") + argv[index];

  // Programs are looked for beside this interpreter first, then along PATH; every one
  // found, the archiver beside it included, is started.
  interpreter::ProgramSearch search;
  if (const platform::HostResult<std::string> self = calls.read_link("/proc/self/exe"))
    search.own_directory = std::filesystem::path(*self).parent_path().string();
  if (const char* path = std::getenv("PATH")) search.path_variable = path;
  platform::DirectoryTables tables(calls);
  platform::HostDosFiles files(calls, tables);
  return interpreter::carry_out(interpreter::prepare_command(text, search, files, calls), files,
                                calls);
}
