// Helpers the archiver's tests share: temporary directories, whole-file reads, and running
// the archiver and the host's ZIP tools as child processes without a shell.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/argument_vector.h"
#include "host/descriptor_io.h"

namespace pkzip_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

/// `bytes` up to an end record's comment length, then the length of `comment` and
/// `comment`.
inline Bytes with_comment(Bytes bytes, const Bytes& comment) {
  bytes.push_back(static_cast<std::uint8_t>(comment.size() & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(comment.size() >> 8));
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  return bytes;
}

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(stream), {});
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

inline struct stat status_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
  return status;
}

/// Sets a file's access and modification times to a fixed moment in the past.
inline void set_old_times(const std::filesystem::path& path) {
  const struct timespec times[2] = {{946684800, 123456789}, {978307200, 987654321}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set times of " + path.string());
  }
}

inline bool same_time(const struct timespec& left, const struct timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

/// A directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pkzip-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string output;    // its standard output
};

struct ProcessOptions {
  Bytes input;                              // its standard input
  std::filesystem::path working_directory;  // empty: the test's own
  std::function<void()> prepare_child;      // runs in the child just before exec
};

/// Runs a program found on PATH (or at an explicit path) and waits for it.
inline ProcessResult run_process(const std::vector<std::string>& arguments,
                                 const ProcessOptions& options = {}) {
  const int input = ::memfd_create("pkzip-test-input", MFD_CLOEXEC);
  if (input < 0) throw std::runtime_error("memfd_create failed");
  std::size_t written = 0;
  while (written < options.input.size()) {
    const ssize_t count =
        ::write(input, options.input.data() + written, options.input.size() - written);
    if (count <= 0) throw std::runtime_error("cannot fill the child's input");
    written += static_cast<std::size_t>(count);
  }
  ::lseek(input, 0, SEEK_SET);
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  const quillmark::platform::ArgumentVector argv(arguments);

  pid_t child = -1;
  if (!options.prepare_child) {
    // Spawned without copying the test process, which under the sanitizers is slow.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The readers' warnings are expected in some cases; their statuses are what is checked.
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!options.working_directory.empty()) {
      ::posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    }
    const int error = ::posix_spawnp(&child, argv.first(), &actions, nullptr, argv.get(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + arguments.front());
  } else {
    child = ::fork();
  }
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    // The readers' warnings are expected in some cases; their statuses are what is checked.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(126);
    }
    if (options.prepare_child) options.prepare_child();
    ::execvp(argv.first(), argv.get());
    ::_exit(127);
  }
  ::close(input);
  ::close(output[1]);
  ProcessResult result;
  char buffer[65536];
  for (;;) {
    const auto count =
        quillmark::platform::read_some(output[0], std::as_writable_bytes(std::span(buffer)));
    if (!count || *count == 0) break;
    result.output.append(buffer, *count);
  }
  ::close(output[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

/// A program started without waiting for it: its input given whole, its output kept in a
/// memory file and read once it has ended. For the tests that stop, kill or race it.
class StartedProcess {
 public:
  StartedProcess(const std::vector<std::string>& arguments, const Bytes& input,
                 const std::filesystem::path& working_directory,
                 const std::vector<std::string>& environment = {}) {
    const int in = ::memfd_create("pkzip-test-input", MFD_CLOEXEC);
    output_ = ::memfd_create("pkzip-test-output", MFD_CLOEXEC);
    if (in < 0 || output_ < 0) throw std::runtime_error("memfd_create failed");
    if (!quillmark::platform::write_all(in, std::as_bytes(std::span(input)))) {
      throw std::runtime_error("cannot fill the child's input");
    }
    ::lseek(in, 0, SEEK_SET);
    const quillmark::platform::ArgumentVector argv(arguments);
    process_ = ::fork();
    if (process_ < 0) throw std::runtime_error("fork failed");
    if (process_ == 0) {
      ::dup2(in, STDIN_FILENO);
      ::dup2(output_, STDOUT_FILENO);
      if (::chdir(working_directory.c_str()) != 0) ::_exit(126);
      for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
      ::execv(argv.first(), argv.get());
      ::_exit(127);
    }
    ::close(in);
  }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  ~StartedProcess() {
    if (!ended_) {
      ::kill(process_, SIGKILL);
      wait();
    }
    ::close(output_);
  }

  pid_t id() const { return process_; }
  void signal(int number) const { ::kill(process_, number); }

  /// Waits until the process stops itself; false when it ended instead.
  bool wait_until_stopped() {
    int status = 0;
    while (::waitpid(process_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) return true;
    record_end(status);
    return false;
  }
  /// Waits for the end: the exit status (-1 when killed by a signal) and the output.
  ProcessResult wait() {
    while (!ended_) {
      int status = 0;
      if (::waitpid(process_, &status, 0) == process_) {
        record_end(status);
      } else if (errno != EINTR) {
        throw std::runtime_error("waitpid failed");
      }
    }
    ProcessResult result{exit_status_, {}};
    char buffer[4096];
    for (off_t offset = 0;;) {
      const ssize_t count = ::pread(output_, buffer, sizeof buffer, offset);
      if (count <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(count));
      offset += count;
    }
    return result;
  }

 private:
  void record_end(int status) {
    if (WIFSTOPPED(status)) return;
    ended_ = true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t process_ = -1;
  int output_ = -1;
  bool ended_ = false;
  int exit_status_ = -1;
};

/// Another process holding an exclusive flock on a file until this goes out of scope, as
/// another archiver in the middle of its change would.
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(const std::filesystem::path& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    holder_ = ::fork();
    if (holder_ < 0) throw std::runtime_error("fork failed");
    if (holder_ == 0) {
      // The end held here would keep the pipe from ever reaching its end.
      ::close(release_[1]);
      const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char locked = file >= 0 && ::flock(file, LOCK_EX) == 0 ? 'y' : 'n';
      if (::write(ready[1], &locked, 1) != 1) ::_exit(1);
      char ignored = 0;
      // Until the test closes its end of the pipe.
      while (::read(release_[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char locked = 'n';
    const ssize_t count = ::read(ready[0], &locked, 1);
    ::close(ready[0]);
    if (count != 1 || locked != 'y') {
      release();
      throw std::runtime_error("the other process could not lock " + path.string());
    }
  }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
  ~LockHeldElsewhere() { release(); }

  /// Ends the other process, and its lock with it.
  void release() {
    if (holder_ <= 0) return;
    ::close(release_[1]);
    int status = 0;
    while (::waitpid(holder_, &status, 0) < 0 && errno == EINTR) {
    }
    holder_ = -1;
  }

 private:
  pid_t holder_ = -1;
  int release_[2] = {-1, -1};
};

inline std::string pkzip_program() {
  return std::string(QUILLMARK_LIBEXEC_DIR) + "/pkzip";
}

/// Runs the archiver as the main program does: -k -z ARCHIVE with the comment as input.
inline ProcessResult run_pkzip(const std::vector<std::string>& arguments, const Bytes& comment,
                               const std::filesystem::path& working_directory = {}) {
  std::vector<std::string> command{pkzip_program()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_process(command, {comment, working_directory, {}});
}

inline bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(std::string(rest.substr(0, colon))) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

/// Runs a Python script with arguments; its exit status and output.
inline ProcessResult run_python(const std::string& script, std::vector<std::string> arguments) {
  std::vector<std::string> command{"python3", "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_process(command);
}

/// Checks an archive with Python's zipfile: every entry's CRC, and the comment, given in
/// hex. Exits 0 when both are right; otherwise prints what it found.
inline constexpr const char* python_check_script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    if bad is not None:
        print('bad entry', bad); sys.exit(1)
    if archive.comment.hex() != sys.argv[2]:
        print('comment', archive.comment.hex()); sys.exit(2)
    print(len(archive.namelist()))
)";

inline std::string hex_of(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

/// The offset of the end record's comment-length field in a well-formed archive whose
/// comment is `comment_length` bytes: everything before it must never change.
inline std::size_t length_field_offset(const Bytes& archive, std::size_t comment_length) {
  return archive.size() - comment_length - 2;
}

}  // namespace pkzip_test
