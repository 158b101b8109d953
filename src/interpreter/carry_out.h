// One command line carried out in two steps: first looked at (the built-in it names, or
// the program that the search finds for it), which changes nothing, then done. Between the
// two a caller can tell whether doing it starts another program: the interpreter's own
// program then puts that program in its place, and QUILLMARK, which carries out in its own
// process what needs no program, starts the interpreter for it instead.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "archiver/archiver.h"
#include "dos/host_dos_files.h"
#include "host/byte_stream.h"
#include "host/host_calls.h"
#include "host/interrupt_check.h"
#include "interpreter/held_input.h"
#include "interpreter/interpreter_line.h"
#include "interpreter/redirections.h"

namespace quillmark::interpreter {

/// Where a program's name is looked for, and which program file is the bundled archiver
/// that is carried out without starting it.
struct ProgramSearch {
  std::string own_directory;  // the interpreter's own directory, searched first
  std::string path_variable;  // PATH's value
  /// The bundled archiver's program file; none: every program found is started.
  std::optional<struct stat> bundled_archiver;
};

/// What a command line turned out to be.
struct PreparedCommand {
  /// Said instead of running anything ("Syntax error", "Bad command or file name").
  std::optional<std::string> complaint;
  CommandLine line;
  BuiltIn built_in = nullptr;
  std::optional<std::string> program;  // the host program found, for a program's name
  bool bundled_archiver = false;       // that program is the bundled archiver's file
};

/// Parses `text` and finds what it names. Nothing is opened for writing or started.
PreparedCommand prepare_command(const std::string& text, const ProgramSearch& search,
                                const platform::HostDosFiles& files, platform::HostCalls& calls);

/// Whether carrying it out starts a program: any program found but the bundled archiver.
bool starts_a_program(const PreparedCommand& prepared);

/// The standard handles of a command that is carried out without starting a program.
struct CommandHandles {
  int input;                   // standard input, unless the line redirects it
  platform::ByteSink& output;  // standard output, unless the line redirects it
  platform::ByteSink& errors;  // standard error
  /// Asked where stopping leaves every file whole; none where a signal ends the command.
  const platform::InterruptCheck* interrupt = nullptr;
  /// The bundled archiver's `<` file, held from one command to the next; none: opened
  /// for each command.
  HeldInput* held_input = nullptr;
  /// A dry run: the archiver makes every check and changes nothing.
  bool check_only = false;
};

/// What became of a command carried out here, beyond its exit status.
struct CarriedOut {
  int status = 0;
  /// The complaint said instead of running anything ("Bad command or file name").
  std::optional<std::string> complaint;
  /// The redirection that could not be opened, so that nothing ran.
  std::optional<RedirectionRefusal> refused_redirection;
  /// What the bundled archiver made of its archive, when it ran.
  std::optional<archiver::ArchiverOutcome> archiver;
};

/// Carries out a command that starts no program: its complaint, or its redirections and
/// then the built-in or the bundled archiver.
CarriedOut carry_out_here(const PreparedCommand& prepared, const CommandHandles& handles,
                          platform::HostDosFiles& files, platform::HostCalls& calls);

/// The interpreter's own program: carry_out_here on its standard handles, or, for another
/// program, its redirections and then that program in this process's place. Past a file
/// size limit a write fails with EFBIG, and is told and undone as a full disk is, instead
/// of the signal ending the interpreter with its new file half written; a program it
/// starts gets the signal's default back.
int carry_out(const PreparedCommand& prepared, platform::HostDosFiles& files,
              platform::HostCalls& calls);

}  // namespace quillmark::interpreter
