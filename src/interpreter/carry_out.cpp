// Looking at a command line, then carrying it out.
#include "interpreter/carry_out.h"

#include <unistd.h>

#include <csignal>
#include <vector>

#include "archiver/archiver.h"
#include "core/ascii.h"
#include "host/argument_vector.h"
#include "interpreter/dir_command.h"
#include "interpreter/program_search.h"

extern char** environ;

namespace quillmark::interpreter {
namespace {

// The built-in commands, by name, ignoring case: the one table of them.
struct BuiltInCommand {
  std::string_view name;
  BuiltIn run;
};
constexpr BuiltInCommand built_in_commands[] = {
    {"DIR", run_dir},
};

BuiltIn built_in_named(std::string_view name) {
  for (const BuiltInCommand& built_in : built_in_commands) {
    if (ascii_equal_ignoring_case(built_in.name, name)) return built_in.run;
  }
  return nullptr;
}

// Whether the program found is the bundled archiver's file: the same device and inode.
bool is_bundled_archiver(const ProgramSearch& search, const FoundProgram& found) {
  return search.bundled_archiver && found.status.st_dev == search.bundled_archiver->st_dev &&
         found.status.st_ino == search.bundled_archiver->st_ino;
}

}  // namespace

PreparedCommand prepare_command(const std::string& text, const ProgramSearch& search,
                                const platform::HostDosFiles& files, platform::HostCalls& calls) {
  PreparedCommand prepared;
  auto parsed = parse_command_line(text);
  if (!parsed) {
    prepared.complaint = "Syntax error";
    return prepared;
  }
  prepared.line = std::move(parsed).value();
  if (prepared.line.program.empty()) return prepared;
  prepared.built_in = built_in_named(prepared.line.program);
  if (prepared.built_in) return prepared;

  // Looked for before any redirection is opened, so a missing program creates nothing.
  const std::optional<FoundProgram> found =
      find_program(calls, files, prepared.line.program,
                   program_directories(search.own_directory, search.path_variable));
  if (!found) {
    prepared.complaint = "Bad command or file name";
    return prepared;
  }
  prepared.program = found->path;
  prepared.bundled_archiver = is_bundled_archiver(search, *found);
  return prepared;
}

bool starts_a_program(const PreparedCommand& prepared) {
  return !prepared.complaint && prepared.program && !prepared.bundled_archiver;
}

CarriedOut carry_out_here(const PreparedCommand& prepared, const CommandHandles& handles,
                          platform::HostDosFiles& files, platform::HostCalls& calls) {
  CarriedOut done;
  if (prepared.complaint) {
    complain(handles.errors, *prepared.complaint);
    done.complaint = prepared.complaint;
    done.status = 1;
    return done;
  }
  const CommandLine& line = prepared.line;
  if (line.program.empty()) return done;

  // The archiver's input through the held file where there is one, opened before the
  // output as the redirections are.
  std::optional<HeldInput::Input> comment;
  if (handles.held_input != nullptr && !prepared.built_in && line.input) {
    platform::DosResult<HeldInput::Input> input = handles.held_input->open(files, *line.input);
    if (!input) {
      complain(handles.errors, "File not found");
      done.refused_redirection =
          RedirectionRefusal{RedirectionRefusal::Which::input, input.error()};
      done.status = 1;
      return done;
    }
    comment = std::move(input).value();
  }
  CommandLine output_only;
  if (comment) {
    output_only = line;
    output_only.input.reset();
  }
  // Nothing is handed a descriptor here: what goes to NUL is dropped without opening it.
  RedirectionRefusal refusal;
  std::optional<Redirections> opened = open_redirections(
      files, comment ? output_only : line, handles.errors, &refusal, platform::NullOutput::dropped);
  if (!opened) {
    done.refused_redirection = refusal;
    done.status = 1;
    return done;
  }
  Redirections& redirections = *opened;
  if (prepared.built_in) {
    done.status = run_built_in(prepared.built_in, files, line.arguments, redirections,
                               handles.output, handles.errors, handles.interrupt, calls);
    return done;
  }
  // The bundled archiver, with the redirections as its standard handles.
  CommandOutput redirected(redirections, handles.output, calls);
  archiver::ArchiverOutcome& outcome = done.archiver.emplace();
  archiver::ArchiverHandles archiver_handles{
      redirections.input ? redirections.input.get() : handles.input, redirected.sink(),
      handles.interrupt, &outcome};
  archiver_handles.check_only = handles.check_only;
  if (comment) {
    archiver_handles.input = comment->descriptor;
    archiver_handles.input_reading = comment->reading;
  }
  done.status = archiver::run_archiver(line.arguments, archiver_handles, calls, files);
  // What it said goes where the line sent it, all of it or nothing new.
  if (const platform::HostError* failure = redirected.file_failure()) {
    complain(handles.errors, platform::host_error_message(*failure));
    return done;
  }
  if (redirections.output) {
    const platform::DosError finished = redirections.output->finish();
    if (finished != platform::DosError::none) {
      complain(handles.errors, output_complaint(finished));
      done.status = 1;
    }
  }
  return done;
}

int carry_out(const PreparedCommand& prepared, platform::HostDosFiles& files,
              platform::HostCalls& calls) {
  std::signal(SIGXFSZ, SIG_IGN);
  platform::FileDescriptorSink errors(STDERR_FILENO, calls);
  if (!starts_a_program(prepared)) {
    platform::FileDescriptorSink output(STDOUT_FILENO, calls);
    return carry_out_here(prepared, {STDIN_FILENO, output, errors}, files, calls).status;
  }
  const CommandLine& line = prepared.line;
  std::optional<Redirections> opened = open_redirections(files, line, errors);
  if (!opened) return 1;
  Redirections& redirections = *opened;
  // The program takes this process's place, so no one is left to move its output into
  // place afterwards: the new file takes its target's place before the program starts.
  if (redirections.output) {
    if (const platform::DosError placed = redirections.output->put_in_place();
        placed != platform::DosError::none) {
      complain(errors, output_complaint(placed));
      return 1;
    }
  }
  // A program that cannot be given its redirections does not run without them.
  const auto redirect = [&](int from, int handle) {
    if (from < 0) return true;
    const platform::HostResult<> copied = calls.duplicate_onto(from, handle);
    if (!copied) complain(errors, platform::host_error_message(copied.error()));
    return copied.ok();
  };
  if (!redirect(redirections.input.get(), STDIN_FILENO) ||
      !redirect(redirections.output ? redirections.output->descriptor() : -1, STDOUT_FILENO)) {
    return 1;
  }
  // The redirections' own descriptors are closed; the program keeps the copies.
  redirections.input.reset();
  redirections.output.reset();
  // The program takes this process's place, so its exit status is the interpreter's.
  std::vector<std::string> arguments = {*prepared.program};
  arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
  const platform::ArgumentVector argv(std::move(arguments));
  std::signal(SIGXFSZ, SIG_DFL);
  calls.execute(prepared.program->c_str(), argv.get(), environ);
  complain(errors, "Bad command or file name");
  return 1;
}

}  // namespace quillmark::interpreter
