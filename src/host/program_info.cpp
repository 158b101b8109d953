// The program's information from the host.
#include "host/program_info.h"

#include <filesystem>

extern char** environ;

namespace quillmark::platform {

ProgramInfo read_program_info(int argc, char** argv, HostCalls& calls) {
  ProgramInfo info;
  for (int index = 1; index < argc; ++index) info.arguments.emplace_back(argv[index]);
  for (char** entry = environ; entry && *entry; ++entry) info.environment.emplace_back(*entry);
  // The companion programs lie in ../libexec/quillmark beside bin/quillmark, in the
  // build tree and in the installed tree alike.
  if (const HostResult<std::string> self = calls.read_link("/proc/self/exe")) {
    const std::filesystem::path executable(*self);
    info.companion_directory =
        (executable.parent_path().parent_path() / "libexec" / "quillmark").string();
  }
  return info;
}

}  // namespace quillmark::platform
