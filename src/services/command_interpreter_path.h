// Which program carries out a command line: the interpreter that COMSPEC names, or the
// one in the current drive's root, where the bundled interpreter stands in when the root
// holds none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "host/host_calls.h"

namespace quillmark::services {

/// The host path that a DOS path names (whether or not a file is there), or nothing when
/// it can name none: a drive that does not exist, a name against the rules.
using HostPathResolver = std::function<std::optional<std::string>(std::string_view dos_path)>;

/// The resolver of the DOS file services.
HostPathResolver host_path_resolver(const platform::DosFiles& files);

/// The interpreter's DOS path: the rest, unchanged, of the first environment string that
/// begins with "COMSPEC=" exactly (upper case), or "\COMMAND.COM" when none does.
std::string interpreter_dos_path(const std::vector<std::string>& environment);

/// The host program to start for the interpreter at `dos_path`, or nothing when there is
/// none to start. A COMMAND.COM in a drive's root that the host does not have is the
/// bundled interpreter, "command" in `companion_directory`.
std::optional<std::string> interpreter_host_path(std::string_view dos_path,
                                                 const HostPathResolver& resolve,
                                                 std::string_view companion_directory,
                                                 platform::HostCalls& calls);

/// The bundled interpreter's program file in `companion_directory`.
std::string bundled_interpreter_path(std::string_view companion_directory);

}  // namespace quillmark::services
