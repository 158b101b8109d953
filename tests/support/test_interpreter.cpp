// Paths of the stand-in interpreter, and scratch directories.
#include "support/test_interpreter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quillmark::testing {

std::string test_companion_directory() {
  return QUILLMARK_TEST_COMPANIONS_DIR;
}

std::string test_interpreter_path() {
  return test_companion_directory() + "/command";
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::write_file(const std::string& name,
                                         const std::string& contents) const {
  const std::string host_path = file(name);
  std::ofstream(host_path, std::ios::binary) << contents;
  return host_path;
}

}  // namespace quillmark::testing
