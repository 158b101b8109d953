// Fuzzes the archiver's command line; the input is its arguments, NUL between them as in
// the argument vector. Checks that what it accepts asked for the comment, named an archive
// that is the rest of the line joined by blanks, and keeps the date exactly when asked;
// that the archive given as one argument reads the same; and that a refusal is one
// printable line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/command_line.h"
#include "fuzz_arguments.h"
#include "fuzz_require.h"
#include "host/utf8.h"

namespace quillmark::fuzz {
namespace {

using archiver::CommandLine;
using archiver::Refusal;
using archiver::TimePolicy;

bool is_option(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

void check_accepted(const CommandLine& command, const std::vector<std::string>& arguments) {
  std::size_t first_word = 0;
  bool comment_asked = false;
  bool keep_asked = false;
  for (; first_word < arguments.size() && is_option(arguments[first_word]); ++first_word) {
    const std::string& option = arguments[first_word];
    require(option == "-k" || option == "-K" || option == "-z" || option == "-Z",
            "only -k and -z are accepted, in either case");
    comment_asked = comment_asked || option == "-z" || option == "-Z";
    keep_asked = keep_asked || option == "-k" || option == "-K";
  }
  require(comment_asked, "an accepted command line asked for the comment");
  require((command.time_policy == TimePolicy::keep_file_time) == keep_asked,
          "the date is kept exactly when -k asks for it");
  std::string rest;
  for (std::size_t index = first_word; index < arguments.size(); ++index)
    rest += (rest.empty() ? "" : " ") + arguments[index];
  require(!command.archive.empty(), "an accepted command line names an archive");
  require(command.archive == rest, "the archive is the words after the options, joined by blanks");

  // The archive as one argument after the same options means the same, unless it reads as
  // an option itself.
  if (is_option(command.archive)) return;
  std::vector<std::string> joined(arguments.begin(),
                                  arguments.begin() + static_cast<long>(first_word));
  joined.push_back(command.archive);
  const auto again = archiver::parse_command_line(joined);
  require(again && again->archive == command.archive && again->time_policy == command.time_policy,
          "the archive given as one argument reads the same");
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  const std::vector<std::string> arguments =
      arguments_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto parsed = archiver::parse_command_line(arguments);
  if (parsed) {
    check_accepted(*parsed, arguments);
  } else {
    const std::string& message = parsed.error().message;
    require(!message.empty(), "a refusal says why");
    require(platform::printable_text(message) == message,
            "a refusal is one line of printable text");
  }
  return 0;
}
