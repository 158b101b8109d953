// The tests' stand-in command interpreter (tests/support/test_interpreter), and a scratch
// directory for the files that tests of outside programs make.
#pragma once

#include <string>

namespace quillmark::testing {

/// The directory that holds the stand-in interpreter under the bundled one's name.
std::string test_companion_directory();
/// The stand-in interpreter itself.
std::string test_interpreter_path();

/// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  /// The host path of `name` inside it.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// Creates `name` holding `contents`; its host path.
  std::string write_file(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

}  // namespace quillmark::testing
