// Turning the DOS path the archiver is given into the host path it names, through the
// shared DOS file services, so that the names and aliases the interpreter's DIR lists
// reach the same host files.
#pragma once

#include <string>
#include <string_view>

#include "archiver/refusal.h"
#include "dos/host_dos_files.h"

namespace quillmark::archiver {

/// Maps a DOS path to the host file it names: C:\ is the host's root, a relative path
/// starts at the current directory, names and aliases are DOS names of host entries. A
/// name that two host entries share names neither.
RefusalOr<std::string> dos_path_to_host(const platform::HostDosFiles& files,
                                        std::string_view dos_path);

}  // namespace quillmark::archiver
