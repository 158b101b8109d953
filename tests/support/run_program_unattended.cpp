// Unattended runs of the built program.
#include "run_program_unattended.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/argument_vector.h"

namespace quillmark::testing {
namespace {

/// A file for one of the program's outputs, removed when done.
class OutputFile {
 public:
  OutputFile() {
    std::string pattern = "/tmp/qmoutXXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) throw std::runtime_error("cannot make an output file");
    ::close(descriptor);
    path_ = pattern;
  }
  ~OutputFile() { ::unlink(path_.c_str()); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

constexpr std::string_view report_middle = " in module QUILLMRK at address ";
constexpr std::string_view line_break = "\r\n";

bool is_upper_hex(char character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

// "XXXX:XXXX" in upper-case hexadecimal.
bool is_address(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    if (index != 4 && !is_upper_hex(text[index])) return false;
  return true;
}

std::string shown(std::string_view output) {
  const std::size_t shown_bytes = 400;
  std::string tail(output.size() > shown_bytes ? output.substr(output.size() - shown_bytes)
                                               : output);
  std::string escaped;
  for (const char character : tail) {
    if (character == '\r') {
      escaped += "\\r";
    } else if (character == '\n') {
      escaped += "\\n\n";
    } else {
      escaped += character;
    }
  }
  return "output ending in:\n" + escaped;
}

}  // namespace

UnattendedRun run_program_unattended(const std::filesystem::path& working_directory,
                                     const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     std::chrono::seconds timeout) {
  const std::string program = std::string(QUILLMARK_BINARY_DIR) + "/bin/quillmark";
  OutputFile output;
  OutputFile errors;

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // A session of its own has no controlling terminal: /dev/tty cannot be opened.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const platform::ArgumentVector argv(std::move(words));
  const platform::ArgumentVector envp(environment);

  pid_t process = -1;
  const int spawn_error =
      ::posix_spawn(&process, program.c_str(), &actions, &attributes, argv.get(), envp.get());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  UnattendedRun run;
  if (spawn_error != 0) {
    run.standard_error = "cannot start " + program;
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(process, &status, WNOHANG);
    if (ended == process) break;
    if (ended < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timed_out = true;
      ::kill(-process, SIGKILL);  // its session's process group: the program and its commands
      ::waitpid(process, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!run.timed_out && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.standard_output = output.contents();
  run.standard_error = errors.contents();
  return run;
}

std::optional<std::string> failure_report_message(std::string_view output) {
  if (!output.ends_with(line_break)) return std::nullopt;
  const std::string_view before_end = output.substr(0, output.size() - line_break.size());
  const std::size_t line_start = before_end.rfind(line_break);
  if (line_start == std::string_view::npos) return std::nullopt;
  const std::string_view line = before_end.substr(line_start + line_break.size());
  const std::size_t middle = line.find(report_middle);
  if (middle == std::string_view::npos) return std::nullopt;
  if (!is_address(line.substr(middle + report_middle.size()))) return std::nullopt;
  // Only one report: nothing before the last line looks like one.
  if (before_end.substr(0, line_start).find(report_middle) != std::string_view::npos)
    return std::nullopt;
  return std::string(line.substr(0, middle));
}

::testing::AssertionResult ended_with_report(const UnattendedRun& run, std::string_view message) {
  if (run.timed_out) return ::testing::AssertionFailure() << "the program did not end";
  if (run.exit_status != 0)
    return ::testing::AssertionFailure() << "exit status " << run.exit_status << "\n"
                                         << shown(run.standard_output);
  const std::optional<std::string> reported = failure_report_message(run.standard_output);
  if (!reported)
    return ::testing::AssertionFailure()
           << "no single report line at the end; " << shown(run.standard_output);
  if (*reported != message)
    return ::testing::AssertionFailure()
           << "reported \"" << *reported << "\", not \"" << message << "\"";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ended_normally(const UnattendedRun& run, int total) {
  if (run.timed_out) return ::testing::AssertionFailure() << "the program did not end";
  if (run.exit_status != 0)
    return ::testing::AssertionFailure() << "exit status " << run.exit_status << "\n"
                                         << shown(run.standard_output);
  if (run.standard_output.find(report_middle) != std::string::npos)
    return ::testing::AssertionFailure()
           << "a failure was reported; " << shown(run.standard_output);
  const std::string totals = "\r\nTotal Processed: " + std::to_string(total) + "\r\n";
  const std::string& output = run.standard_output;
  if (output.size() < totals.size() ||
      output.compare(output.size() - totals.size(), totals.size(), totals) != 0)
    return ::testing::AssertionFailure()
           << "the output does not end with the total " << total << "; " << shown(output);
  return ::testing::AssertionSuccess();
}

}  // namespace quillmark::testing
