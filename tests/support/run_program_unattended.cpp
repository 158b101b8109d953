// Unattended runs of the built program.
#include "run_program_unattended.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "program_process.h"

namespace quillmark::testing {
namespace {

/// A file for one of the program's outputs, removed when done.
class OutputFile {
 public:
  // mkstemp creates the file and replaces the six X's in place, so pattern then holds the real
  // name. The descriptor is not needed, as the program is given the path.
  OutputFile() {
    std::string pattern = "/tmp/qmoutXXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) throw std::runtime_error("cannot make an output file");
    ::close(descriptor);
    path_ = pattern;
  }
  ~OutputFile() { ::unlink(path_.c_str()); }
  // A copy would remove the same file a second time, and too early for the object still using it.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  std::string contents() const {
    // Binary mode keeps each byte as the program wrote it, so the line ends can be checked.
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

constexpr std::string_view report_middle = " in module QUILLMRK at address ";
// A redirected standard output is host text: lines end in LF.
constexpr std::string_view line_break = "\n";

bool is_upper_hex(char character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

// "XXXX:XXXX" in upper-case hexadecimal.
bool is_address(std::string_view text) {
  // The length is tested first, which makes reading text[4] valid. "01AF:00C3" passes; "01af:00c3"
  // does not.
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    if (index != 4 && !is_upper_hex(text[index])) return false;
  return true;
}

std::string shown(std::string_view output) {
  // Only the tail goes into a failure message: of 1000 bytes, the last 400. Carriage returns and
  // line feeds are spelled out so that wrong line ends can be seen, with a real break kept after
  // each line feed.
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
                                     std::chrono::seconds timeout,
                                     const std::string& standard_input) {
  // Both files live until the function returns, so their contents must be copied into run before
  // that.
  OutputFile output;
  OutputFile errors;
  UnattendedRun run;
  const std::optional<pid_t> process = start_program(
      working_directory, arguments, environment, {standard_input, output.path(), errors.path()});
  // A failed start leaves exit_status at -1 and timed_out false; only the text in standard_error
  // tells it from a run ended by a signal.
  if (!process) {
    run.standard_error = "cannot start " + quillmark_command_line({}).front();
    return run;
  }

  // The value is a raw wait status, to be taken apart with the W macros. After a timeout there is
  // none, so exit_status keeps its -1.
  std::optional<int> status = wait_for_process(*process, timeout);
  if (!status) {
    run.timed_out = true;
    ::kill(-*process, SIGKILL);  // its session's process group: the program and its commands
    ::waitpid(*process, nullptr, 0);
  } else if (WIFEXITED(*status)) {
    run.exit_status = WEXITSTATUS(*status);
  }
  run.standard_output = output.contents();
  run.standard_error = errors.contents();
  return run;
}

// Works backwards from the end: strip the final line break, cut out the last line, then split it
// around report_middle. "x\nDisk full in module QUILLMRK at address 0123:ABCD\n" gives "Disk
// full".
std::optional<std::string> failure_report_message(std::string_view output) {
  if (!output.ends_with(line_break)) return std::nullopt;
  const std::string_view before_end = output.substr(0, output.size() - line_break.size());
  const std::size_t line_start = before_end.rfind(line_break);
  // A line break is required before the report as well, so a report that is the whole output does
  // not count.
  if (line_start == std::string_view::npos) return std::nullopt;
  const std::string_view line = before_end.substr(line_start + line_break.size());
  const std::size_t middle = line.find(report_middle);
  if (middle == std::string_view::npos) return std::nullopt;
  // The address must be the entire rest of the line; a single character after it rejects the
  // report.
  if (!is_address(line.substr(middle + report_middle.size()))) return std::nullopt;
  // Only one report: nothing before the last line looks like one.
  if (before_end.substr(0, line_start).find(report_middle) != std::string_view::npos)
    return std::nullopt;
  return std::string(line.substr(0, middle));
}

::testing::AssertionResult ended_with_report(const UnattendedRun& run, std::string_view message) {
  // Tested before the exit status, which is -1 after a timeout and would give a less useful
  // message.
  if (run.timed_out) return ::testing::AssertionFailure() << "the program did not end";
  if (run.exit_status != 1)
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

::testing::AssertionResult ended_normally(const UnattendedRun& run, int total, int status) {
  if (run.timed_out) return ::testing::AssertionFailure() << "the program did not end";
  if (run.exit_status != status)
    return ::testing::AssertionFailure() << "exit status " << run.exit_status << "\n"
                                         << shown(run.standard_output);
  if (run.standard_output.find(report_middle) != std::string::npos)
    return ::testing::AssertionFailure()
           << "a failure was reported; " << shown(run.standard_output);
  // The leading line break ties the text to the start of a line, so the totals must stand on a
  // line of their own.
  const std::string totals = "\nTotal Processed: " + std::to_string(total) + "\n";
  const std::string& output = run.standard_output;
  // The size check comes first because the unsigned subtraction would wrap for a shorter output,
  // and compare would throw on that position.
  if (output.size() < totals.size() ||
      output.compare(output.size() - totals.size(), totals.size(), totals) != 0)
    return ::testing::AssertionFailure()
           << "the output does not end with the total " << total << "; " << shown(output);
  return ::testing::AssertionSuccess();
}

}  // namespace quillmark::testing
