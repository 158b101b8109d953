// The program's options on the host's command line: what a Unix user may ask for instead of
// a job (help, the version, a directory's aliases, the recorded runs, taking one back), a
// job that changes nothing (a dry run), and the one argument the job takes.
#pragma once

#include <string>
#include <vector>

namespace quillmark::platform {

/// What the command line asks the program to do.
struct CommandLineOptions {
  enum class Action { run, show_help, show_version, show_aliases, show_runs, undo, usage_error };
  Action action = Action::run;
  /// For `run`: the arguments the job takes, none or the list file's name.
  std::vector<std::string> job_arguments;
  /// For `run`: go through the job but change no archive.
  bool dry_run = false;
  /// For `undo`: the run to take back; empty for the newest.
  std::string run_id;
  /// For `usage_error`: what is wrong, as one line without the program's name.
  std::string problem;
  /// For `show_aliases`: the directory whose entries are shown.
  std::string directory;
};

/// Reads the host's arguments after the program's name. "-h" and "--help" ask for help,
/// "--version" for the version, "--aliases DIR" (or "--aliases=DIR") for the DOS names of
/// the entries of DIR, "--runs" for the recorded runs, "--undo [ID]" (or "--undo=ID") to
/// take back the newest run or the one named; each of these stands alone. "--dry-run" goes
/// with a job, a list file or none. "--" takes the argument after it as the list file's
/// name whatever it begins with; any other argument that begins with "--", and a second
/// argument, are usage errors. Everything else, a name that begins with a single "-"
/// included, is the list file's name, as DOS names may begin so.
CommandLineOptions read_command_line_options(const std::vector<std::string>& arguments);

/// The usage that --help prints, lines ending in LF.
std::string usage_text();

}  // namespace quillmark::platform
