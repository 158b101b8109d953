// Opening redirections and finishing a built-in command's output.
#include "interpreter/redirections.h"

namespace quillmark::interpreter {

// Opens the files a command line redirects to and runs a built-in command against them.
// open_redirections fills a Redirections or complains and gives nothing; run_built_in then lets
// CommandOutput choose the sink, calls the command, and finishes the output file only after the
// write and interrupt checks. Complaints go to a separate error sink, so they do not mix with
// redirected output.
void complain(platform::ByteSink& errors, std::string_view message) {
  errors.write(std::string(message) + "\r\n");
}

std::string_view output_complaint(platform::DosError error) {
  return error == platform::DosError::access_denied ? "Access denied" : "File creation error";
}

std::optional<Redirections> open_redirections(platform::HostDosFiles& files,
                                              const CommandLine& line, platform::ByteSink& errors,
                                              RedirectionRefusal* refusal,
                                              platform::NullOutput null_output) {
  Redirections redirections;
  // The input comes first, so a missing input file is refused before the output target is opened.
  if (line.input) {
    const auto handle = files.open_for_reading(*line.input, platform::ReadFrom::any_file);
    if (!handle) {
      complain(errors, "File not found");
      // `refusal` is written only on failure; after a success it still holds what the caller put
      // there.
      if (refusal != nullptr) *refusal = {RedirectionRefusal::Which::input, handle.error()};
      return std::nullopt;
    }
    redirections.input.reset(platform::HostDosFiles::host_descriptor(*handle));
  }
  if (line.output) {
    auto opened = files.open_for_writing(*line.output, line.output_mode, null_output);
    if (!opened) {
      complain(errors, output_complaint(opened.error()));
      if (refusal != nullptr) *refusal = {RedirectionRefusal::Which::output, opened.error()};
      return std::nullopt;
    }
    redirections.output.emplace(std::move(opened).value());
  }
  return redirections;
}

CommandOutput::CommandOutput(const Redirections& redirections, platform::ByteSink& standard_output,
                             platform::HostCalls& calls)
    : sink_(&standard_output) {
  // Without an output redirection sink_ stays on standard_output, as initialised.
  if (!redirections.output) return;
  if (redirections.output->drops_output()) {
    sink_ = &dropped_;
  } else {
    // sink_ may point into this object, at file_ or dropped_, so a copy would write through the
    // wrong one; that is why copying is deleted.
    sink_ = &file_.emplace(redirections.output->descriptor(), calls);
  }
}

const platform::HostError* CommandOutput::file_failure() const {
  // file_ is empty for NUL and for unredirected output, so a failure of standard_output is not
  // told here.
  return file_ && file_->failure() ? &*file_->failure() : nullptr;
}

int run_built_in(BuiltIn built_in, platform::HostDosFiles& files,
                 const std::vector<std::string>& arguments, Redirections& redirections,
                 platform::ByteSink& standard_output, platform::ByteSink& errors,
                 const platform::InterruptCheck* interrupt, platform::HostCalls& calls) {
  CommandOutput redirected(redirections, standard_output, calls);
  platform::ByteSink& output = redirected.sink();
  // The status is held until the output has been checked, as a failure there replaces it with 1.
  const int status = built_in(files, arguments, output);
  // A listing cut short by a full disk must not pass for a whole one.
  if (const auto& failure = output.failure()) {
    complain(errors, platform::host_error_message(*failure));
    return 1;  // a new output file is removed with `redirections`
  }
  // Ctrl+C ends it as the signal ends a program: silently, and leaving no new output.
  if (interrupt != nullptr && interrupt->interrupted()) return 1;
  // The command's own status plays no part here: a built-in that returns nonzero without a write
  // failure or interrupt still has its output finished, and its status is returned.
  if (redirections.output) {
    const platform::DosError finished = redirections.output->finish();
    if (finished != platform::DosError::none) {
      complain(errors, output_complaint(finished));
      return 1;
    }
  }
  return status;
}

}  // namespace quillmark::interpreter
