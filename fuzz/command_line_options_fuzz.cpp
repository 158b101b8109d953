// Fuzzes the host's options; the input is the arguments after the program's name, NUL
// between them as in the argument vector. Checks that an answer once given does not depend
// on the arguments after it, that help, the version and usage errors come only from what
// asks for them, that "--" takes any one argument as the list file's name, and that a
// usage error is one printable line that shows the argument it is about.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_arguments.h"
#include "fuzz_require.h"
#include "host/command_line_options.h"
#include "host/utf8.h"

namespace quillmark::fuzz {
namespace {

using platform::CommandLineOptions;
using Action = CommandLineOptions::Action;

bool same(const CommandLineOptions& one, const CommandLineOptions& other) {
  return one.action == other.action && one.job_arguments == other.job_arguments &&
         one.problem == other.problem;
}

void check_problem(const CommandLineOptions& options, const std::vector<std::string>& arguments) {
  require(!options.problem.empty(), "a usage error says what is wrong");
  require(platform::printable_text(options.problem) == options.problem,
          "a usage error is one line of printable text");
  bool shows_an_argument = false;
  for (const std::string& argument : arguments) {
    const std::string shown = "'" + platform::printable_text(argument) + "'";
    if (options.problem.ends_with(shown)) shows_an_argument = true;
  }
  // An option without its value, given twice or with another it does not go with, is told
  // by the option's name.
  bool names_the_option = false;
  for (const char* option : {"--aliases", "--undo", "--runs", "--dry-run"})
    names_the_option = names_the_option || options.problem.starts_with(option);
  require(shows_an_argument || names_the_option,
          "a usage error shows the argument it is about, or the option");
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  const std::vector<std::string> arguments =
      arguments_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const CommandLineOptions options = quillmark::platform::read_command_line_options(arguments);

  // Where the options end and whether any argument before asks for something.
  std::size_t options_end = arguments.size();
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (arguments[index] == "--") {
      options_end = index;
      break;
    }
  }
  bool asks = false;
  bool names_aliases = false;
  bool names_runs = false;
  bool names_undo = false;
  // Options that take a value or go with a list file: what comes after them counts.
  bool names_an_option_with_more = false;
  for (std::size_t index = 0; index < options_end; ++index) {
    const std::string& argument = arguments[index];
    asks = asks || (argument.starts_with("--") && argument != "--dry-run") || argument == "-h";
    names_aliases = names_aliases || argument.starts_with("--aliases");
    names_runs = names_runs || argument == "--runs";
    names_undo = names_undo || argument.starts_with("--undo");
    names_an_option_with_more = names_an_option_with_more || argument.starts_with("--aliases") ||
                                argument.starts_with("--undo") || argument == "--runs" ||
                                argument == "--dry-run";
  }

  switch (options.action) {
    case Action::run:
      require(options.problem.empty(), "a run has no problem");
      require(options.job_arguments.size() <= 1, "a run takes one list file at most");
      require(!asks, "an argument that asks for an option is never a list file");
      if (!options.job_arguments.empty()) {
        bool given = false;
        for (const std::string& argument : arguments)
          given = given || argument == options.job_arguments[0];
        require(given, "the list file's name is one of the arguments");
      }
      break;
    case Action::show_help:
    case Action::show_version:
      require(asks && options.job_arguments.empty() && options.problem.empty(),
              "help and the version come only from an option that asks for them");
      break;
    case Action::show_aliases:
      require(names_aliases && options.job_arguments.empty() && options.problem.empty() &&
                  !options.directory.empty(),
              "a directory's aliases come only from --aliases with a directory, and no job");
      break;
    case Action::show_runs:
      require(names_runs && options.job_arguments.empty() && options.problem.empty(),
              "the recorded runs come only from --runs, with no job");
      break;
    case Action::undo:
      require(names_undo && options.job_arguments.empty() && options.problem.empty(),
              "taking a run back comes only from --undo, with no job");
      break;
    case Action::usage_error:
      require(options.job_arguments.empty(), "a usage error runs nothing");
      check_problem(options, arguments);
      break;
  }

  // An answer other than a run is given at one argument: those after it change nothing.
  // (--aliases takes the argument after it, and a list file after that is an error.)
  if (options.action != Action::run && !names_an_option_with_more) {
    for (std::size_t count = 0; count < arguments.size(); ++count) {
      const CommandLineOptions first =
          quillmark::platform::read_command_line_options(std::vector<std::string>(
              arguments.begin(), arguments.begin() + static_cast<long>(count)));
      if (first.action == Action::run) continue;
      require(same(first, options), "an answer does not depend on the arguments after it");
      break;
    }
  }

  // "--" takes any one argument as the list file's name, as it is.
  if (!arguments.empty()) {
    const CommandLineOptions ended =
        quillmark::platform::read_command_line_options({"--", arguments[0]});
    require(ended.action == Action::run && ended.job_arguments == std::vector{arguments[0]},
            "after -- any argument is the list file's name");
  }
  return 0;
}
