// What DOS tells a program about itself: its version, the command line, the environment
// strings, and (on this host) where the companion programs lie.
#pragma once

#include <string>
#include <vector>

#include "host/host_calls.h"

namespace quillmark::platform {

struct DosVersion {
  int major = 5;
  int minor = 0;
};

struct ProgramInfo {
  DosVersion dos_version;
  /// The host's arguments after the program name.
  std::vector<std::string> arguments;
  /// The environment strings in order, "NAME=value" each.
  std::vector<std::string> environment;
  /// The host directory that holds the companion programs (libexec/quillmark).
  std::string companion_directory;
};

/// The real program's information: this platform reports DOS 5.00.
ProgramInfo read_program_info(int argc, char** argv, HostCalls& calls);

}  // namespace quillmark::platform
