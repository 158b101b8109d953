// Fuzzes what the program and its companions take from the environment; the input is the
// environment strings, NUL between them as the host keeps them. Checks the colour mode
// (each variable's first value decides, forcing beats everything, every answer has its
// reason), the interpreter's DOS path from COMSPEC and the host program it leads to, and
// the interpreter's program directories from PATH.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "interpreter/program_search.h"
#include "services/command_interpreter_path.h"
#include "terminal/colour_mode.h"

namespace quillmark::fuzz {
namespace {

using platform::ColourMode;

// Splits at each NUL and keeps empty strings between two of them, but a NUL at the very end adds
// nothing: "A=1", NUL, NUL, "B=2", NUL gives "A=1", "" and "B=2". An empty input gives an empty
// environment.
std::vector<std::string> environment_of(std::string_view input) {
  std::vector<std::string> environment;
  while (!input.empty()) {
    const std::size_t end = input.find('\0');
    environment.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return environment;
}

/// The value of the first string that sets `name`, as a lookup of the host's finds it.
std::optional<std::string> first_value(const std::vector<std::string>& environment,
                                       std::string_view name) {
  // The "=" belongs to the prefix, so a lookup of TERM passes over "TERMINAL=x".
  const std::string prefix = std::string(name) + "=";
  for (const std::string& entry : environment) {
    // A variable set to nothing gives an empty string, not nullopt; the checks of NO_COLOR and
    // COMSPEC rely on that difference.
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> colour_variables{"QUILLMARK_COLOURS", "NO_COLOR",
                                                           "COLORTERM", "TERM"};

// Holds each answer against the conditions that allow it instead of working out the expected mode.
// The branches together still leave one answer: with NO_COLOR set and nothing forced, for example,
// every answer but none fails its requirement.
void check_colour_mode(const std::vector<std::string>& environment) {
  const std::optional<ColourMode> mode = platform::colour_mode_from_environment(environment);
  const auto forced = first_value(environment, "QUILLMARK_COLOURS");
  const auto no_colour = first_value(environment, "NO_COLOR");
  const auto colour_term = first_value(environment, "COLORTERM");
  // An unset variable compares unequal to every text, and a value outside these three, such as
  // "VGA", forces nothing, so the other variables decide.
  const bool forces = forced == "vga" || forced == "16" || forced == "none";
  // NO_COLOR counts only with a value; "NO_COLOR=" asks for nothing.
  const bool asks_none = no_colour && !no_colour->empty();
  const bool says_direct = colour_term == "truecolor" || colour_term == "24bit";
  const bool linux_console = first_value(environment, "TERM") == "linux";
  if (forces) {
    const ColourMode wanted = forced == "vga"
                                  ? ColourMode::vga
                                  : (forced == "16" ? ColourMode::sixteen : ColourMode::none);
    require(mode == wanted, "QUILLMARK_COLOURS forces its mode");
  } else if (mode == ColourMode::none) {
    require(asks_none, "no colour only when forced or NO_COLOR asks for it");
  } else if (mode == ColourMode::vga) {
    require(!asks_none && says_direct, "24-bit colour only when forced or COLORTERM says so");
  } else if (mode == ColourMode::sixteen) {
    require(!asks_none && !says_direct && linux_console,
            "16 colours only when forced or on the Linux console");
  } else {
    require(!asks_none && !says_direct && !linux_console,
            "the terminal decides only what the environment leaves open");
  }

  // Only each variable's first value counts, wherever it stands.
  std::vector<std::string> firsts;
  // Walks the names backwards so that the rebuilt environment has QUILLMARK_COLOURS last, without
  // repeats or unrelated strings. The same mode must come out, so neither the order of the
  // variables nor later duplicates may matter.
  for (auto name = colour_variables.rbegin(); name != colour_variables.rend(); ++name) {
    if (const auto value = first_value(environment, *name))
      firsts.push_back(std::string(*name) + "=" + *value);
  }
  require(platform::colour_mode_from_environment(firsts) == mode,
          "the colour mode depends on the first value of each variable alone");
  for (const bool direct : {false, true}) {
    const ColourMode chosen = platform::choose_colour_mode(environment, direct);
    require(chosen == mode.value_or(direct ? ColourMode::vga : ColourMode::sixteen),
            "the terminal's answer counts only where the environment leaves the mode open");
  }
  // The forcing string goes in front because the first value wins: an input that itself holds
  // "QUILLMARK_COLOURS=vga" must still give none.
  std::vector<std::string> forced_none{"QUILLMARK_COLOURS=none"};
  forced_none.insert(forced_none.end(), environment.begin(), environment.end());
  require(platform::colour_mode_from_environment(forced_none) == ColourMode::none,
          "a forced mode beats whatever follows");
}

bool is_separator(char character) {
  return character == '\\' || character == '/';
}

bool ascii_equal_ignoring_case(std::string_view one, std::string_view other) {
  if (one.size() != other.size()) return false;
  for (std::size_t index = 0; index < one.size(); ++index) {
    // In ASCII a small letter lies 32 above its capital: 'a' is 97, 'A' is 65.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(one[index]) != upper(other[index])) return false;
  }
  return true;
}

void check_interpreter(const std::vector<std::string>& environment) {
  const std::string dos_path = services::interpreter_dos_path(environment);
  // The default stands in only for an unset COMSPEC. "COMSPEC=" gives an empty path, which the
  // checks below treat as any other interpreter.
  require(dos_path == first_value(environment, "COMSPEC").value_or("\\COMMAND.COM"),
          "the interpreter is the one the first COMSPEC names, else \\COMMAND.COM");

  // A host with drive C: alone, where no DOS path leads to a file.
  const services::HostPathResolver resolve =
      [](std::string_view path) -> std::optional<std::string> {
    // A path without a drive counts as one on C:, so only another character before the colon, as
    // in "D:\X.COM", gives no host path.
    if (path.size() >= 2 && path[1] == ':' && path[0] != 'C' && path[0] != 'c') return std::nullopt;
    return "/nonexistent/fuzz/" + std::string(path);
  };
  const std::optional<std::string> program =
      services::interpreter_host_path(dos_path, resolve, "/companions", platform::host_calls());
  std::string_view rest = dos_path;
  const bool names_drive = rest.size() >= 2 && rest[1] == ':';
  if (names_drive) rest.remove_prefix(2);
  // After any drive a separator must come, then the bare name: "C:\COMMAND.COM" and "/command.com"
  // qualify, "C:COMMAND.COM" and "\DOS\COMMAND.COM" do not.
  const bool in_root = !rest.empty() && is_separator(rest.front()) &&
                       ascii_equal_ignoring_case(rest.substr(1), "COMMAND.COM");
  if (!in_root) {
    // Compares the optionals themselves, so a path the resolver refuses must give no program
    // either.
    require(program == resolve(dos_path), "any other interpreter is the host file it names");
  } else if (names_drive && dos_path[0] != 'C' && dos_path[0] != 'c') {
    // The bundled interpreter must not stand in here: "D:\COMMAND.COM" gives no program, while
    // "\COMMAND.COM" and "c:\command.com" go on to the branch below.
    require(!program, "COMMAND.COM on a drive that does not exist is no program");
  } else {
    require(program == services::bundled_interpreter_path("/companions"),
            "COMMAND.COM in a root the host has none in is the bundled interpreter");
  }
}

void check_program_directories(const std::vector<std::string>& environment) {
  // An unset PATH and an empty one are the same here: both must leave only the interpreter's own
  // directory.
  const std::string path = first_value(environment, "PATH").value_or("");
  const std::vector<std::string> directories = interpreter::program_directories("/own", path);
  require(!directories.empty() && directories[0] == "/own",
          "the interpreter's own directory comes first");
  std::string joined;
  for (std::size_t index = 1; index < directories.size(); ++index) {
    // This and the colon check make the joined text unambiguous: a single directory "a:b" would
    // otherwise look like the two entries "a" and "b".
    require(!directories[index].empty(), "no program directory is empty");
    require(directories[index].find(':') == std::string::npos,
            "a program directory holds no colon");
    joined += (index > 1 ? ":" : "") + directories[index];
  }
  std::string entries;
  // Splits PATH independently and drops empty entries, keeping order and repeats:
  // "/bin::/usr/bin:" becomes "/bin:/usr/bin". Without a further colon the entry runs to the end,
  // and the min below keeps the removal within the text.
  for (std::string_view rest = path; !rest.empty();) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    if (colon > 0) entries += (entries.empty() ? "" : ":") + std::string(rest.substr(0, colon));
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  require(joined == entries, "the program directories are PATH's entries in order");
}

}  // namespace
}  // namespace quillmark::fuzz

// The three checks share one read-only environment and do not depend on each other's order. An
// empty input tests the defaults: the mode left to the terminal, \COMMAND.COM as interpreter, and
// "/own" as the only program directory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  const std::vector<std::string> environment =
      environment_of(std::string_view(reinterpret_cast<const char*>(data), size));
  check_colour_mode(environment);
  check_interpreter(environment);
  check_program_directories(environment);
  return 0;
}
