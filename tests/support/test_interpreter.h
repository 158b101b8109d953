// The tests' stand-in command interpreter (tests/support/test_interpreter), and what tests
// of outside programs need around it: scratch files and redirected standard handles.
#pragma once

#include <string>

namespace quillmark::testing {

/// The directory that holds the stand-in interpreter under the bundled one's name.
std::string test_companion_directory();
/// The stand-in interpreter itself.
std::string test_interpreter_path();

/// A fresh directory under the system's temporary directory (or under `parent`), removed
/// with its contents.
class ScratchDirectory {
 public:
  ScratchDirectory();
  explicit ScratchDirectory(const std::string& parent);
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

/// Points one of this process's standard handles at a host file for the life of the
/// object, as a redirection made when the program started would.
class HandleRedirection {
 public:
  /// `flags` as for open(2).
  HandleRedirection(int handle, const std::string& host_path, int flags);
  ~HandleRedirection();
  HandleRedirection(const HandleRedirection&) = delete;
  HandleRedirection& operator=(const HandleRedirection&) = delete;

 private:
  int handle_;
  int saved_;
};

/// The bytes of a host file; empty when it cannot be read.
std::string file_contents(const std::string& host_path);

}  // namespace quillmark::testing
