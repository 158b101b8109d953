// Looking at a command line, then carrying it out.
#include "interpreter/carry_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "archiver/archiver.h"
#include "archiver/bundled_archiver.h"
#include "core/ascii.h"
#include "dos/host_dos_files.h"
#include "dos/name_index.h"
#include "dos/program_marker.h"
#include "host/argument_vector.h"
#include "host/byte_stream.h"
#include "interpreter/dir_command.h"
#include "interpreter/program_search.h"

namespace quillmark::interpreter {
namespace {

// Whether `program` is the archiver bundled beside this interpreter: the same file (device
// and inode) as the pkzip in its own directory, and that file the bundled archiver's
// program, not a stand-in or another archiver put there under its name.
// A resident interpreter asks this for every archive: the answer for a program file is
// kept while the file stays exactly as it was (the same inode, size and times).
bool is_bundled_archiver(platform::HostCalls& calls, const std::string& program,
                         const std::string& directory) {
  if (directory.empty()) return false;
  const std::string bundled_path = directory + "/pkzip";
  const platform::HostResult<struct stat> found = calls.status(program.c_str());
  if (!found) return false;
  if (program != bundled_path) {
    const platform::HostResult<struct stat> bundled = calls.status(bundled_path.c_str());
    if (!bundled || !platform::same_file(*found, *bundled)) return false;
  }
  static std::optional<struct stat> known_archiver;
  if (known_archiver && platform::same_file_unchanged(*known_archiver, *found)) return true;
  if (!archiver::is_bundled_archiver_file(calls, program)) return false;
  known_archiver = *found;
  return true;
}

std::string own_directory(platform::HostCalls& calls) {
  const platform::HostResult<std::string> executable = calls.read_link("/proc/self/exe");
  if (!executable) return {};
  return std::filesystem::path(*executable).parent_path().string();
}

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

}  // namespace

void complain(std::string_view message) {
  platform::FileDescriptorSink(STDERR_FILENO).write(std::string(message) + "\r\n");
}

PreparedCommand prepare_command(const std::string& text, platform::HostCalls& calls) {
  PreparedCommand prepared;
  auto parsed = parse_command_line(text);
  if (!std::holds_alternative<CommandLine>(parsed)) {
    prepared.complaint = "Syntax error";
    return prepared;
  }
  prepared.line = std::move(std::get<CommandLine>(parsed));
  if (prepared.line.program.empty()) return prepared;
  prepared.built_in = built_in_named(prepared.line.program);
  if (prepared.built_in) return prepared;

  // Looked for before any redirection is opened, so a missing program creates nothing.
  platform::HostDosFiles files(calls);
  const std::string directory = own_directory(calls);
  const char* path_variable = std::getenv("PATH");
  prepared.program =
      find_program(calls, files, prepared.line.program,
                   program_directories(directory, path_variable ? path_variable : ""));
  if (!prepared.program) {
    prepared.complaint = "Bad command or file name";
    return prepared;
  }
  prepared.bundled_archiver = is_bundled_archiver(calls, *prepared.program, directory);
  return prepared;
}

bool starts_another_program(const PreparedCommand& prepared) {
  return !prepared.complaint && prepared.program && !prepared.bundled_archiver;
}

int carry_out(const PreparedCommand& prepared, platform::HostCalls& calls) {
  if (prepared.complaint) {
    complain(*prepared.complaint);
    return 1;
  }
  const CommandLine& line = prepared.line;
  if (line.program.empty()) return 0;

  platform::HostDosFiles files(calls);
  platform::FileDescriptorSink errors(STDERR_FILENO);
  std::optional<Redirections> opened = open_redirections(files, line, errors);
  if (!opened) return 1;
  Redirections& redirections = *opened;
  if (prepared.built_in)
    return run_built_in(prepared.built_in, files, line.arguments, redirections, STDOUT_FILENO,
                        errors, calls);
  // The program takes this process's place, so no one is left to move its output into
  // place afterwards: the new file takes its target's place before the program starts.
  if (redirections.output) {
    if (const platform::DosError placed = redirections.output->put_in_place();
        placed != platform::DosError::none) {
      complain(output_complaint(placed));
      return 1;
    }
  }

  // A program that cannot be given its redirections does not run without them.
  const auto redirect = [&calls](int from, int handle) {
    if (from < 0) return true;
    const platform::HostResult<> copied = calls.duplicate_onto(from, handle);
    if (!copied) complain(platform::host_error_message(copied.error()));
    return copied.ok();
  };
  if (!redirect(redirections.input.get(), STDIN_FILENO) ||
      !redirect(redirections.output ? redirections.output->descriptor() : -1, STDOUT_FILENO)) {
    return 1;
  }
  // The redirections' own descriptors are closed; the program keeps the copies.
  redirections.input.reset();
  redirections.output.reset();
  // The bundled archiver runs here, as if started: the same arguments, the redirections
  // in place on its standard handles, its result the exit status. One program start less
  // for every archive.
  if (prepared.bundled_archiver) {
    // As the archiver's own main sets it: past a file size limit a write fails with EFBIG
    // and is undone, instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return archiver::run_archiver(line.arguments, calls);
  }
  // Any other program gets neither the run's name index nor its name: only this run's
  // own programs read or write it.
  if (const platform::NameIndex* index = platform::process_name_index()) {
    ::fcntl(index->descriptor(), F_SETFD, FD_CLOEXEC);
  }
  ::unsetenv(platform::name_index_variable);
  // The program takes this process's place, so its exit status is the interpreter's.
  std::vector<std::string> arguments = {*prepared.program};
  arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
  const platform::ArgumentVector argv(std::move(arguments));
  calls.execute(prepared.program->c_str(), argv.get(), environ);
  complain("Bad command or file name");
  return 1;
}

}  // namespace quillmark::interpreter
