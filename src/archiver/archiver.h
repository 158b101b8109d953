// The archiver as a whole: its arguments and standard input in, one line and an exit status
// out. The program's main and the test variants run it with the host calls they choose.
#pragma once

#include <span>
#include <string>

#include "host/host_calls.h"

namespace quillmark::archiver {

/// Exit statuses: the comment replaced, refused with the file unchanged, or a change begun
/// that could not be completed or undone.
inline constexpr int replaced_status = 0;
inline constexpr int refused_status = 1;
inline constexpr int failed_status = 2;

/// Carries out `pkzip -k -z ARCHIVE <comment` for the arguments after the program name,
/// reading the comment from standard input and saying why not in one line on standard
/// output; the exit status.
int run_archiver(std::span<const std::string> arguments, platform::HostCalls& calls);

}  // namespace quillmark::archiver
