// Paths of the stand-in interpreter, scratch directories and redirected handles.
#include "support/test_interpreter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quillmark::testing {

std::string test_companion_directory() {
  return QUILLMARK_TEST_COMPANIONS_DIR;
}

std::string test_interpreter_path() {
  return test_companion_directory() + "/command";
}

ScratchDirectory::ScratchDirectory() : ScratchDirectory(std::filesystem::temp_directory_path()) {}

ScratchDirectory::ScratchDirectory(const std::string& parent) {
  // mkdtemp replaces the six X characters in place, so `pattern` holds the real path afterwards.
  std::string pattern = (std::filesystem::path(parent) / "quillmark-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::write_file(const std::string& name,
                                         const std::string& contents) const {
  const std::string host_path = file(name);
  // The temporary stream closes at the end of this statement, so the contents are written out
  // before the path is returned.
  std::ofstream(host_path, std::ios::binary) << contents;
  return host_path;
}

HandleRedirection::HandleRedirection(int handle, const std::string& host_path, int flags)
    : handle_(handle), saved_(::dup(handle)) {
  // Text still buffered in stdout belongs to the old target and must leave before the handle is
  // switched.
  std::fflush(stdout);
  const int fd = ::open(host_path.c_str(), flags, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + host_path);
  ::dup2(fd, handle_);
  ::close(fd);
}

HandleRedirection::~HandleRedirection() {
  ::dup2(saved_, handle_);
  ::close(saved_);
}

std::string file_contents(const std::string& host_path) {
  std::ifstream file(host_path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace quillmark::testing
