// One command line carried out in two steps: first looked at (the built-in it names, or
// the program that the search finds for it), which changes nothing, then done. Between the
// two a caller can tell whether doing it starts another program.
#pragma once

#include <optional>
#include <string>

#include "host/host_calls.h"
#include "interpreter/interpreter_line.h"
#include "interpreter/redirections.h"

namespace quillmark::interpreter {

/// What a command line turned out to be.
struct PreparedCommand {
  /// Said instead of running anything ("Syntax error", "Bad command or file name").
  std::optional<std::string> complaint;
  CommandLine line;
  BuiltIn built_in = nullptr;
  std::optional<std::string> program;  // the host program found, for a program's name
  bool bundled_archiver = false;       // that program is the archiver beside the interpreter
};

/// Parses `text` and finds what it names. Nothing is opened for writing or started.
PreparedCommand prepare_command(const std::string& text, platform::HostCalls& calls);

/// Whether carrying it out starts a program other than the bundled archiver, which would
/// take this process's place.
bool starts_another_program(const PreparedCommand& prepared);

/// Carries it out: its redirections, then the built-in, the bundled archiver in this
/// process, or the program in this process's place. The command's exit status.
int carry_out(const PreparedCommand& prepared, platform::HostCalls& calls);

/// Writes one complaint line to standard error; one that cannot be written changes
/// nothing, the exit status still tells.
void complain(std::string_view message);

}  // namespace quillmark::interpreter
