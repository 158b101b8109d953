// How the interpreter tells the bundled archiver's program file from any other: by the
// marker the archiver program carries in a note of its own (platform/program_marker.h).
#pragma once

#include <string>

#include "host/host_calls.h"

/// The marker's text, in the archiver program's ".note.quillmark" section.
#define QUILLMARK_BUNDLED_ARCHIVER_MARKER "QUILLMARK bundled archiver, in-process capable 1"

namespace quillmark::archiver {

/// Whether the program file at `path` carries the bundled archiver's marker in its first
/// 4 KB: a stand-in or another archiver of the same name does not.
bool is_bundled_archiver_file(platform::HostCalls& calls, const std::string& path);

}  // namespace quillmark::archiver
