// Fuzzes the taking of the command tail from the host's arguments; the input is the
// arguments, NUL between them as in the argument vector. Checks that the DOS command line
// is a blank and the arguments joined by blanks, cut at its limit, and that the tail is
// that line up to its first CR, without its leading blanks, with only a to z changed, to
// A to Z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_arguments.h"
#include "fuzz_require.h"
#include "services/command_tail.h"

namespace quillmark::fuzz {
namespace {

char upper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  const std::vector<std::string> arguments =
      arguments_of(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string whole;
  for (const std::string& argument : arguments) whole += " " + argument;

  const std::string line = services::dos_command_line(arguments);
  require(line.size() <= services::dos_command_line_limit, "the DOS command line is cut at 127");
  require(line == whole.substr(0, services::dos_command_line_limit),
          "the DOS command line is a blank before each argument");

  const Text tail = services::command_tail(arguments);
  const std::string_view typed = std::string_view(line).substr(0, line.find('\r'));
  const std::size_t first = typed.find_first_not_of(' ');
  const std::string_view kept =
      first == std::string_view::npos ? std::string_view() : typed.substr(first);
  require(tail.length() == kept.size(), "the tail is the line to its CR without leading blanks");
  for (std::size_t index = 0; index < kept.size(); ++index) {
    require(tail[index] == static_cast<unsigned char>(upper(kept[index])),
            "the tail changes a to z into A to Z and nothing else");
  }
  return 0;
}
