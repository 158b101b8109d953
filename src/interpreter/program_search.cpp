// Program search for the interpreter.
#include "interpreter/program_search.h"

#include "core/ascii.h"
#include "dos/dos_names.h"

namespace quillmark::interpreter {

namespace {

// Turns a typed program name into a host file that can be run. find_program takes its candidates
// from program_file_names and tries them either as a DOS path or in each directory it is given, a
// list that program_directories can build. A candidate counts once executable_file sees a regular
// file with at least one execute bit, and the first that counts ends the search.
std::optional<FoundProgram> executable_file(platform::HostCalls& calls, std::string path) {
  const platform::HostResult<struct stat> status = calls.status(path.c_str());
  if (!status || !S_ISREG(status->st_mode) ||
      (status->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
    return std::nullopt;
  return FoundProgram{std::move(path), *status};
}

}  // namespace

std::vector<std::string> program_file_names(std::string_view typed) {
  const std::string name(typed);
  // Only the last component's extension counts: C:\TOOLS.D\PKZIP has none of its own.
  const std::size_t last = name.find_last_of("\\/:");
  // Any dot in the last component counts, so PKZIP.EXE is tried only as typed, while
  // C:\TOOLS.D\PKZIP gives three names.
  if (name.find('.', last == std::string::npos ? 0 : last + 1) != std::string::npos) return {name};
  return {name, name + ".COM", name + ".EXE"};
}

std::vector<std::string> program_directories(const std::string& own_directory,
                                             std::string_view path_variable) {
  std::vector<std::string> directories;
  if (!own_directory.empty()) directories.push_back(own_directory);
  while (!path_variable.empty()) {
    const std::size_t colon = path_variable.find(':');
    // Without a further colon this takes all the rest. "/bin::/usr/bin" gives /bin and /usr/bin.
    const std::string_view entry = path_variable.substr(0, colon);
    if (!entry.empty()) directories.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
  return directories;
}

std::optional<FoundProgram> find_program(platform::HostCalls& calls,
                                         const platform::HostDosFiles& files,
                                         std::string_view typed,
                                         const std::vector<std::string>& directories) {
  const std::vector<std::string> names = program_file_names(typed);
  // A name with a path is settled here: when it fails, the directories are not tried.
  if (typed.find_first_of("\\/:") != std::string_view::npos) {
    for (const std::string& name : names) {
      const auto location = files.locate(name, platform::DosPathWanted::no);
      if (!location.ok()) continue;
      if (auto found = executable_file(calls, location.value().host_path)) return found;
    }
    return std::nullopt;
  }
  // Directories form the outer loop, so NAME.EXE in an earlier one wins over a plain NAME in a
  // later one.
  for (const std::string& directory : directories) {
    for (const std::string& name : names) {
      const platform::DosResult<std::string> host_name = files.host_entry(directory, name);
      if (!host_name.ok()) {
        if (host_name.error() == platform::DosError::file_not_found) continue;
        break;  // a directory that cannot be read is passed over
      }
      const std::string path =
          directory + (directory.ends_with('/') ? "" : "/") + host_name.value();
      // A match that cannot be executed does not end the search; the next name is tried.
      if (auto found = executable_file(calls, path)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace quillmark::interpreter
