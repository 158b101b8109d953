// The bundled archiver's marker, looked for at the start of a program file.
#include "archiver/bundled_archiver.h"

#include "dos/program_marker.h"

namespace quillmark::archiver {

bool is_bundled_archiver_file(platform::HostCalls& calls, const std::string& path) {
  return platform::program_file_carries(calls, path, QUILLMARK_BUNDLED_ARCHIVER_MARKER);
}

}  // namespace quillmark::archiver
