// Finding the command interpreter.
#include "services/command_interpreter_path.h"

#include <sys/stat.h>

#include "core/ascii.h"

namespace quillmark::services {
namespace {

// The equals sign is part of the prefix, so a variable whose name merely begins with COMSPEC does
// not match.
constexpr std::string_view comspec_prefix = "COMSPEC=";
constexpr std::string_view default_interpreter = "\\COMMAND.COM";
constexpr std::string_view bundled_interpreter_name = "command";

// The DOS path of the root that holds `dos_path` when it names COMMAND.COM in a drive's
// root ("\COMMAND.COM", "C:\COMMAND.COM", either separator, any case).
std::optional<std::string> root_of_root_interpreter(std::string_view dos_path) {
  std::string root;
  root.reserve(3);
  // The drive is kept as written and the separator becomes a backslash: "c:/command.com" gives
  // "c:\". "\DOS\COMMAND.COM" and a bare "COMMAND.COM" give nothing.
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    root.append(dos_path.substr(0, 2));
    dos_path.remove_prefix(2);
  }
  if (dos_path.empty() || (dos_path.front() != '\\' && dos_path.front() != '/'))
    return std::nullopt;
  dos_path.remove_prefix(1);
  if (!ascii_equal_ignoring_case(dos_path, "COMMAND.COM")) return std::nullopt;
  root.push_back('\\');
  return root;
}

// A failed status call counts as no file, and so does a directory of that name.
bool is_file(platform::HostCalls& calls, const std::string& host_path) {
  const platform::HostResult<struct stat> found = calls.status(host_path.c_str());
  return found && S_ISREG(found->st_mode);
}

}  // namespace

HostPathResolver host_path_resolver(const platform::DosFiles& files) {
  // The resolver holds a reference, so `files` must outlive it. The DOS error behind a refusal is
  // dropped; callers learn only that there is no path.
  return [&files](std::string_view dos_path) -> std::optional<std::string> {
    auto result = files.host_path(dos_path);
    if (result) return std::move(*result);
    return std::nullopt;
  };
}

std::string interpreter_dos_path(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    // An entry that is just "COMSPEC=" yields an empty path, not the default.
    if (entry.starts_with(comspec_prefix)) return entry.substr(comspec_prefix.size());
  }
  return std::string(default_interpreter);
}

std::optional<std::string> interpreter_host_path(std::string_view dos_path,
                                                 const HostPathResolver& resolve,
                                                 std::string_view companion_directory,
                                                 platform::HostCalls& calls) {
  const std::optional<std::string> root = root_of_root_interpreter(dos_path);
  // Outside a drive's root the path is returned without a look at whether a file is there, and the
  // bundled interpreter never stands in for it.
  if (!root) return resolve(dos_path);
  // The root is resolved before the file, because a missing drive must give nothing; otherwise it
  // would look like a root without COMMAND.COM and get the bundled interpreter.
  if (!resolve(*root)) return std::nullopt;  // no such drive
  if (std::optional<std::string> host_path = resolve(dos_path);
      host_path && is_file(calls, *host_path))
    return host_path;
  return bundled_interpreter_path(companion_directory);
}

// The slash is added only when the directory lacks one, so "/opt/q" and "/opt/q/" both give
// "/opt/q/command".
std::string bundled_interpreter_path(std::string_view companion_directory) {
  std::string path(companion_directory);
  if (!path.ends_with('/')) path += '/';
  return path + std::string(bundled_interpreter_name);
}

}  // namespace quillmark::services
