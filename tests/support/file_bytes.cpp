// Whole files as bytes, and the names in a directory.
#include "file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillmark::testing {

// Writes and reads whole files in binary mode, so that line ends and zero bytes pass unaltered,
// and collects a directory's entry names, which the set keeps sorted.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, just as an empty file does, while
  // write_file throws.
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace quillmark::testing
