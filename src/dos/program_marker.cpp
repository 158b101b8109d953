// A bundled program's marker, looked for at the start of its file.
#include "dos/program_marker.h"

#include <fcntl.h>

#include <array>

namespace quillmark::platform {

// Decides whether a file holds a marker text from one read of its first 4096 bytes, and compares
// stat results so that such a finding can be kept while the file stays unchanged.
bool program_file_carries(HostCalls& calls, const std::string& path, std::string_view marker) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const HostResult<int> descriptor =
      calls.open_file(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!descriptor) return false;
  std::array<char, 4096> head{};
  const HostResult<std::size_t> count =
      calls.read_file_at(*descriptor, head.data(), head.size(), 0);
  calls.close_file(*descriptor);
  if (!count) return false;
  // The view ends at the bytes read, so a short file's zero fill is not searched.
  return std::string_view(head.data(), *count).find(marker) != std::string_view::npos;
}

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool same_file_unchanged(const struct stat& before, const struct stat& now) {
  return same_file(before, now) && before.st_size == now.st_size &&
         before.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == now.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

}  // namespace quillmark::platform
