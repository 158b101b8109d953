// Reading the options.
#include "host/command_line_options.h"

#include <optional>
#include <string_view>

#include "host/utf8.h"

namespace quillmark::platform {
namespace {

// An argument as the one line of a usage error shows it (see printable_text).
std::string shown(std::string_view argument) {
  // The quotes show where the argument starts and ends, so that an empty one still appears, as ''.
  return "'" + printable_text(argument) + "'";
}

// Builds on a fresh value, so a caller that returns it drops whatever it had gathered: the dry-run
// flag and the job arguments stay at their defaults.
CommandLineOptions usage_error(std::string problem) {
  CommandLineOptions options;
  options.action = CommandLineOptions::Action::usage_error;
  options.problem = std::move(problem);
  return options;
}

CommandLineOptions only_action(CommandLineOptions::Action action) {
  CommandLineOptions options;
  options.action = action;
  return options;
}

// An option that takes a value as "--name VALUE" or "--name=VALUE": the value, or nullopt
// when `arguments[index]` is not that option. `index` moves past a separate value. With
// `optional`, "--name" followed by nothing, or by an option, has the empty value.
std::optional<std::string> option_value(const std::vector<std::string>& arguments,
                                        std::size_t& index, std::string_view name, bool optional) {
  const std::string_view text = arguments[index];
  // The length test comes before the index because "--undo" alone also starts with the name and
  // has no character after it. "--undo=7" gives "7", and "--undo=" gives the empty string.
  if (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=') {
    return std::string(text.substr(name.size() + 1));
  }
  if (text != name) return std::nullopt;
  const bool has_next = index + 1 < arguments.size();
  // `index` stays put here, so in "--undo --dry-run" the loop still reads "--dry-run" itself. A
  // run id that begins with "-" can therefore be given only after "=".
  if (optional && (!has_next || arguments[index + 1].starts_with("-"))) return std::string();
  // Empty rather than nullopt: nullopt would mean another option, and the caller would report
  // "--aliases" as unknown instead of asking for its directory.
  if (!has_next) return std::string();
  // Leaves `index` on the value; the caller's loop then steps past it.
  return arguments[++index];
}

}  // namespace

// One pass gathers the arguments and returns at the first error it meets. Clashes with --dry-run
// or a list file wait until the loop has ended, as the options may come in any order.
CommandLineOptions read_command_line_options(const std::vector<std::string>& arguments) {
  using Action = CommandLineOptions::Action;
  std::vector<std::string> job_arguments;
  // The option that stands alone, and what it was given.
  std::optional<std::string> alone;
  Action alone_action = Action::run;
  std::string alone_value;
  bool dry_run = false;
  bool options_ended = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const std::string_view text = argument;
    if (!options_ended) {
      // Returns at once, so "--runs --help" shows the help, but an error in an earlier argument
      // has already won.
      if (text == "-h" || text == "--help") return only_action(Action::show_help);
      if (text == "--version") return only_action(Action::show_version);
      if (text == "--dry-run") {
        if (dry_run) return usage_error("--dry-run given twice");
        dry_run = true;
        continue;
      }
      // Without a '=', find gives npos and the name is the whole argument. Only the first '='
      // divides: "--aliases=A=B" names the directory "A=B".
      const std::string name(text.substr(0, text.find('=')));
      std::optional<std::string> value;
      Action action = Action::run;
      if (name == "--aliases") {
        value = option_value(arguments, index, name, false);
        if (value && value->empty()) return usage_error("--aliases needs a directory");
        action = Action::show_aliases;
      } else if (name == "--undo") {
        value = option_value(arguments, index, name, true);
        // `text` is still the option itself, even if `index` has moved on. A bare "--undo" passes
        // with an empty value, which stands for the newest run.
        if (value && value->empty() && text.ends_with("=")) {
          return usage_error("--undo= needs a run's id");
        }
        action = Action::undo;
      } else if (text == "--runs") {
        // The empty value only marks the option as recognised. "--runs=x" does not match and ends
        // as an unknown option.
        value = std::string();
        action = Action::show_runs;
      }
      if (value) {
        if (alone) {
          return usage_error(*alone == name ? name + " given twice"
                                            : *alone + " and " + name + " go apart");
        }
        alone = name;
        alone_action = action;
        alone_value = std::move(*value);
        continue;
      }
      // Only the first "--" is dropped; a second one is taken as the list file's name.
      if (text == "--") {
        options_ended = true;
        continue;
      }
      // An argument such as "-x" passes this test and becomes the list file's name.
      if (text.starts_with("--")) return usage_error("unknown option " + shown(argument));
    }
    if (!job_arguments.empty()) {
      return usage_error("one list file at most, not also " + shown(argument));
    }
    job_arguments.push_back(argument);
  }
  if (alone) {
    if (dry_run) return usage_error(*alone + " and --dry-run go apart");
    if (!job_arguments.empty()) {
      return usage_error(*alone + " takes no list file, not also " + shown(job_arguments[0]));
    }
    // The value goes to the field its action reads; for --runs it is empty.
    CommandLineOptions options = only_action(alone_action);
    (alone_action == Action::undo ? options.run_id : options.directory) = std::move(alone_value);
    return options;
  }
  CommandLineOptions options = only_action(Action::run);
  options.job_arguments = std::move(job_arguments);
  options.dry_run = dry_run;
  return options;
}

// The adjacent literals join into one string, so each line needs its own "\n". Options added to
// the parser above must be added here by hand.
std::string usage_text() {
  return "Usage: quillmark [--dry-run] [LIST-FILE]\n"
         "       quillmark --runs\n"
         "       quillmark --undo [ID]\n"
         "       quillmark --aliases DIRECTORY\n"
         "Replaces the archive comment of every ZIP archive in up to ten directories with\n"
         "the contents of QUILLMRK.CMT, on an 80x25 text screen in the terminal.\n"
         "\n"
         "Without LIST-FILE it asks for the comment file's directory and the directory to\n"
         "update; LIST-FILE names the comment file's directory, then the directories.\n"
         "\n"
         "LIST-FILE is the host file of that name, or else a DOS path; its lines may end in\n"
         "CR LF or LF.\n"
         "\n"
         "  --dry-run            go through the job, screens and all, but change no\n"
         "                       archive; standard error names what it would change and\n"
         "                       what it would leave, and why\n"
         "  --runs               list the recorded runs, newest first, and exit\n"
         "  --undo [ID]          put back the old comments and dates of the newest run,\n"
         "                       or of run ID, wherever an archive still holds the\n"
         "                       comment that run wrote, and exit\n"
         "  --aliases DIRECTORY  show the DOS name of each entry of DIRECTORY beside its\n"
         "                       host name, one a line, and exit\n"
         "  -h, --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "  --                   take the next argument as LIST-FILE even if it begins\n"
         "                       with '-'\n"
         "\n"
         "Exit status: 0 when the job ended (F10 included), 1 after a failure report,\n"
         "2 for a usage error or a terminal smaller than 80x25, 3 when an archive reached\n"
         "was left unchanged or a directory could not be worked on, 130 after *Break*.\n"
         "See quillmark(1).\n";
}

}  // namespace quillmark::platform
