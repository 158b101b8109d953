// The program's information from the host.
#include "host/program_info.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

extern char** environ;

namespace quillmark::platform {

ProgramInfo read_program_info(int argc, char** argv) {
  ProgramInfo info;
  for (int index = 1; index < argc; ++index) info.arguments.emplace_back(argv[index]);
  for (char** entry = environ; entry && *entry; ++entry) info.environment.emplace_back(*entry);
  // The companion programs lie in ../libexec/quillmark beside bin/quillmark, in the
  // build tree and in the installed tree alike.
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::filesystem::path executable(std::string(self, static_cast<std::size_t>(length)));
    info.companion_directory =
        (executable.parent_path().parent_path() / "libexec" / "quillmark").string();
  }
  return info;
}

}  // namespace quillmark::platform
