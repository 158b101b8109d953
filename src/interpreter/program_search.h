// Where the interpreter finds the program that a command names: NAME, NAME.COM or
// NAME.EXE, case-insensitively, first in its own directory and then along PATH.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_dos_files.h"

namespace quillmark::interpreter {

/// The names a typed program name may have on disk, in the order they are tried: the name
/// itself, then with .COM and .EXE when it has no extension of its own.
std::vector<std::string> program_file_names(std::string_view typed);

/// The host entry of a directory that stands for `wanted`: the one spelled exactly so, or
/// else the only one equal to it ignoring case. Nothing when none or several fit.
std::optional<std::string> matching_host_name(std::span<const std::string> host_names,
                                              std::string_view wanted);

/// The directories searched, in order: the interpreter's own, then each of PATH (colon
/// separated host directories). Empty PATH entries are skipped: the current directory is
/// searched only when PATH names it (".").
std::vector<std::string> program_directories(const std::string& own_directory,
                                             std::string_view path_variable);

/// The host path of the program. A name with a drive or a separator is a DOS path resolved
/// by the file services; a bare name is looked for in `directories`. Only executable
/// regular files count.
std::optional<std::string> find_program(platform::HostCalls& calls,
                                        const platform::HostDosFiles& files, std::string_view typed,
                                        const std::vector<std::string>& directories);

}  // namespace quillmark::interpreter
