// Fuzzes how the interpreter takes the program a command line names; the input is a
// directory's host names, NUL between them, and last the name as typed. Checks that the
// names tried are the typed one, then with .COM and .EXE exactly when its last component
// has no extension of its own, and that the host entry picked for a name is its exact
// spelling, else the only one equal to it ignoring case, never a guess.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "interpreter/program_search.h"

namespace quillmark::fuzz {
namespace {

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& character : upper) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return upper;
}

void check_file_names(const std::string& typed) {
  const std::vector<std::string> names = interpreter::program_file_names(typed);
  const std::size_t last_start = typed.find_last_of("\\/:");
  const std::string_view last = last_start == std::string::npos
                                    ? std::string_view(typed)
                                    : std::string_view(typed).substr(last_start + 1);
  const bool has_extension = last.find('.') != std::string_view::npos;
  require(!names.empty() && names[0] == typed, "the typed name is tried first");
  if (has_extension) {
    require(names.size() == 1, "a name with an extension of its own is tried alone");
  } else {
    require(names == std::vector<std::string>{typed, typed + ".COM", typed + ".EXE"},
            "a name without an extension is tried as it is, then as .COM and .EXE");
  }
}

void check_matching(const std::vector<std::string>& host_names, const std::string& wanted) {
  const std::optional<std::string> found = platform::matching_host_name(host_names, wanted);
  std::set<std::string> same_ignoring_case;
  bool exact = false;
  for (const std::string& name : host_names) {
    exact = exact || name == wanted;
    if (upper_case(name) == upper_case(wanted)) same_ignoring_case.insert(name);
  }
  if (exact) {
    require(found == wanted, "the exact spelling is picked first");
  } else if (same_ignoring_case.size() == 1) {
    require(found == *same_ignoring_case.begin(),
            "the only entry equal to the name ignoring case is picked");
  } else {
    require(!found, "no entry is guessed among several, or picked when none fits");
  }
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> host_names;
  std::set<std::string> seen;
  for (std::size_t end = input.find('\0'); end != std::string_view::npos; end = input.find('\0')) {
    const std::string name(input.substr(0, end));
    // A directory holds each name once.
    if (!name.empty() && seen.insert(name).second) host_names.push_back(name);
    input.remove_prefix(end + 1);
  }
  const std::string typed(input);
  check_file_names(typed);
  for (const std::string& name : quillmark::interpreter::program_file_names(typed))
    check_matching(host_names, name);
  return 0;
}
