// Reading the options.
#include "host/command_line_options.h"

#include <string_view>

#include "host/utf8.h"

namespace quillmark::platform {
namespace {

// An argument as the one line of a usage error shows it (see printable_text).
std::string shown(std::string_view argument) {
  return "'" + printable_text(argument) + "'";
}

CommandLineOptions usage_error(std::string problem) {
  return {CommandLineOptions::Action::usage_error, {}, std::move(problem)};
}

}  // namespace

CommandLineOptions read_command_line_options(const std::vector<std::string>& arguments) {
  std::vector<std::string> job_arguments;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    const std::string_view text = argument;
    if (!options_ended) {
      if (text == "-h" || text == "--help") return {CommandLineOptions::Action::show_help, {}, {}};
      if (text == "--version") return {CommandLineOptions::Action::show_version, {}, {}};
      if (text == "--") {
        options_ended = true;
        continue;
      }
      if (text.starts_with("--")) return usage_error("unknown option " + shown(argument));
    }
    if (!job_arguments.empty()) {
      return usage_error("one list file at most, not also " + shown(argument));
    }
    job_arguments.push_back(argument);
  }
  return {CommandLineOptions::Action::run, std::move(job_arguments), {}};
}

std::string usage_text() {
  return "Usage: quillmark [LIST-FILE]\n"
         "Replaces the archive comment of every ZIP archive in up to ten directories with\n"
         "the contents of QUILLMRK.CMT, on an 80x25 text screen in the terminal.\n"
         "\n"
         "Without LIST-FILE it asks for the comment file's directory and the directory to\n"
         "update; LIST-FILE names the comment file's directory, then the directories.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "  --             take the next argument as LIST-FILE even if it begins with '-'\n"
         "\n"
         "Exit status: 0 when the job ended (F10 included), 1 after a failure report,\n"
         "2 for a usage error or a terminal smaller than 80x25, 130 after *Break*.\n"
         "See quillmark(1).\n";
}

}  // namespace quillmark::platform
