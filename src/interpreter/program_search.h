// Where the interpreter finds the program that a command names: NAME, NAME.COM or
// NAME.EXE, case-insensitively, first in its own directory and then along PATH.
#pragma once

#include <sys/stat.h>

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

/// The directories searched, in order: the interpreter's own, then each of PATH (colon
/// separated host directories). Empty PATH entries are skipped: the current directory is
/// searched only when PATH names it (".").
std::vector<std::string> program_directories(const std::string& own_directory,
                                             std::string_view path_variable);

/// A program found: its host path and its file's status.
struct FoundProgram {
  std::string path;
  struct stat status {};
};

/// The program. A name with a drive or a separator is a DOS path resolved by the file
/// services; a bare name is looked for in `directories` (by host_entry, the rule of
/// matching_host_name). Only executable regular files count.
std::optional<FoundProgram> find_program(platform::HostCalls& calls,
                                         const platform::HostDosFiles& files,
                                         std::string_view typed,
                                         const std::vector<std::string>& directories);

}  // namespace quillmark::interpreter
