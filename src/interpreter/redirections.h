// The redirections of one command line: opened before its command runs, refused as a
// whole when any cannot be, and the output put in its place once the command is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/host_dos_files.h"
#include "dos/output_file.h"
#include "host/byte_stream.h"
#include "host/interrupt_check.h"
#include "host/owned_descriptor.h"
#include "interpreter/interpreter_line.h"

namespace quillmark::interpreter {

/// A built-in command: it writes to `output` and gives its exit status.
using BuiltIn = int (*)(platform::HostDosFiles& files, const std::vector<std::string>& arguments,
                        platform::ByteSink& output);

/// The redirections opened; none where there is none.
struct Redirections {
  platform::OwnedDescriptor input;
  std::optional<platform::OutputFile> output;
};

/// Writes an interpreter's complaint, a line of its own, to `errors`.
void complain(platform::ByteSink& errors, std::string_view message);

/// The complaint for an output target that could not be opened or put in place: "Access
/// denied" for one that may not be changed, "File creation error" for the rest.
std::string_view output_complaint(platform::DosError error);

/// Which redirection could not be opened, and the DOS error that refused it.
struct RedirectionRefusal {
  enum class Which : std::uint8_t { input, output };
  Which which = Which::input;
  platform::DosError error = platform::DosError::none;
};

/// Opens the redirections of `line`. When one cannot be opened, the complaint goes to
/// `errors` ("File not found" for the input; "Access denied" for an output target that may
/// not be changed, "File creation error" for one that cannot be made), `refusal` (where
/// given) says which and why, and nothing is given. An output to NUL is opened only for
/// a program that is handed it (`null_output`); a command carried out here drops it.
std::optional<Redirections> open_redirections(
    platform::HostDosFiles& files, const CommandLine& line, platform::ByteSink& errors,
    RedirectionRefusal* refusal = nullptr,
    platform::NullOutput null_output = platform::NullOutput::opened);

/// Where a command carried out here writes its standard output: the output redirection's
/// file, nowhere for NUL, or `standard_output` when the line does not redirect it.
class CommandOutput {
 public:
  CommandOutput(const Redirections& redirections, platform::ByteSink& standard_output,
                platform::HostCalls& calls);
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;

  platform::ByteSink& sink() { return *sink_; }
  /// The first write into the redirection's file that failed, or none.
  const platform::HostError* file_failure() const;

 private:
  /// The null device: what it is given goes nowhere.
  class Dropped final : public platform::ByteSink {
   public:
    void write(std::string_view) override {}
  };

  std::optional<platform::FileDescriptorSink> file_;
  Dropped dropped_;
  platform::ByteSink* sink_;
};

/// Runs a built-in command into the output redirection, or into `standard_output` when
/// there is none. Its output takes its place only when all of it was written and the
/// command was not interrupted: otherwise the failure goes to `errors`, nothing of the new
/// output is left, and the status is 1.
int run_built_in(BuiltIn built_in, platform::HostDosFiles& files,
                 const std::vector<std::string>& arguments, Redirections& redirections,
                 platform::ByteSink& standard_output, platform::ByteSink& errors,
                 const platform::InterruptCheck* interrupt, platform::HostCalls& calls);

}  // namespace quillmark::interpreter
