// Reading the options.
#include "host/command_line_options.h"

#include <optional>
#include <string_view>

#include "host/utf8.h"

namespace quillmark::platform {
namespace {

// An argument as the one line of a usage error shows it (see printable_text).
std::string shown(std::string_view argument) {
  return "'" + printable_text(argument) + "'";
}

CommandLineOptions usage_error(std::string problem) {
  return {CommandLineOptions::Action::usage_error, {}, std::move(problem), {}};
}

constexpr std::string_view aliases_option = "--aliases";

}  // namespace

CommandLineOptions read_command_line_options(const std::vector<std::string>& arguments) {
  std::vector<std::string> job_arguments;
  std::optional<std::string> aliases_directory;
  bool options_ended = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const std::string_view text = argument;
    if (!options_ended) {
      if (text == "-h" || text == "--help") {
        return {CommandLineOptions::Action::show_help, {}, {}, {}};
      }
      if (text == "--version") return {CommandLineOptions::Action::show_version, {}, {}, {}};
      if (text == aliases_option || text.starts_with(std::string(aliases_option) + "=")) {
        if (aliases_directory) return usage_error("--aliases given twice");
        if (text == aliases_option) {
          if (index + 1 == arguments.size()) return usage_error("--aliases needs a directory");
          aliases_directory = arguments[++index];
        } else {
          aliases_directory = argument.substr(aliases_option.size() + 1);
        }
        if (aliases_directory->empty()) return usage_error("--aliases needs a directory");
        continue;
      }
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
  if (aliases_directory) {
    if (!job_arguments.empty()) {
      return usage_error("--aliases takes no list file, not also " + shown(job_arguments[0]));
    }
    return {CommandLineOptions::Action::show_aliases, {}, {}, std::move(*aliases_directory)};
  }
  return {CommandLineOptions::Action::run, std::move(job_arguments), {}, {}};
}

std::string usage_text() {
  return "Usage: quillmark [LIST-FILE]\n"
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
         "  --aliases DIRECTORY  show the DOS name of each entry of DIRECTORY beside its\n"
         "                       host name, one a line, and exit\n"
         "  -h, --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "  --                   take the next argument as LIST-FILE even if it begins\n"
         "                       with '-'\n"
         "\n"
         "Exit status: 0 when the job ended (F10 included), 1 after a failure report,\n"
         "2 for a usage error or a terminal smaller than 80x25, 130 after *Break*.\n"
         "See quillmark(1).\n";
}

}  // namespace quillmark::platform
