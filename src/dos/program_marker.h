// How a bundled companion program is told from any other file of its name: the program
// carries a marker text in a note of its own, which the linker puts in the file's first
// page, so that a look at 4 KB of the file decides.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "host/host_calls.h"

namespace quillmark::platform {

/// Whether the program file at `path` carries `marker` in its first 4 KB.
bool program_file_carries(HostCalls& calls, const std::string& path, std::string_view marker);

/// Whether two statuses are of one file (the same device and inode).
bool same_file(const struct stat& one, const struct stat& other);

/// Whether two statuses are of the same file, unchanged between them (its size and its
/// modification and change times): what was found of a program file still holds.
bool same_file_unchanged(const struct stat& before, const struct stat& now);

}  // namespace quillmark::platform
