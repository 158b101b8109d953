// The bundled archiver's marker, looked for at the start of a program file.
#include "bundled_archiver.h"

#include <fcntl.h>

#include <array>
#include <string_view>

namespace quillmark::pkzip {

// Tells whether a file carries the archiver's marker by searching its first 4096 bytes; a file
// that cannot be opened or read counts as not carrying it.
bool is_bundled_archiver_file(platform::HostCalls& calls, const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const platform::HostResult<int> descriptor =
      calls.open_file(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!descriptor) return false;
  std::array<char, 4096> head{};
  const platform::HostResult<std::size_t> count =
      calls.read_file_at(*descriptor, head.data(), head.size(), 0);
  // Closed before the count is checked, so a failed read leaves no descriptor open.
  calls.close_file(*descriptor);
  if (!count) return false;
  constexpr std::string_view marker = QUILLMARK_BUNDLED_ARCHIVER_MARKER;
  // Only the bytes actually read are searched.
  return std::string_view(head.data(), *count).find(marker) != std::string_view::npos;
}

}  // namespace quillmark::pkzip
