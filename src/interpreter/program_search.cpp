// Program search for the interpreter.
#include "interpreter/program_search.h"

#include "core/ascii.h"
#include "dos/dos_names.h"

namespace quillmark::interpreter {

namespace {

bool is_executable_file(platform::HostCalls& calls, const std::string& path) {
  const platform::HostResult<struct stat> status = calls.status(path.c_str());
  return status && S_ISREG(status->st_mode) &&
         (status->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::vector<std::string> program_file_names(std::string_view typed) {
  const std::string name(typed);
  // Only the last component's extension counts: C:\TOOLS.D\PKZIP has none of its own.
  const std::size_t last = name.find_last_of("\\/:");
  if (name.find('.', last == std::string::npos ? 0 : last + 1) != std::string::npos) return {name};
  return {name, name + ".COM", name + ".EXE"};
}

std::optional<std::string> matching_host_name(std::span<const std::string> host_names,
                                              std::string_view wanted) {
  std::optional<std::string> found;
  int count = 0;
  for (const std::string& name : host_names) {
    if (name == wanted) return name;
    if (ascii_equal_ignoring_case(name, wanted)) {
      found = name;
      ++count;
    }
  }
  if (count != 1) return std::nullopt;
  return found;
}

std::vector<std::string> program_directories(const std::string& own_directory,
                                             std::string_view path_variable) {
  std::vector<std::string> directories;
  if (!own_directory.empty()) directories.push_back(own_directory);
  while (!path_variable.empty()) {
    const std::size_t colon = path_variable.find(':');
    const std::string_view entry = path_variable.substr(0, colon);
    if (!entry.empty()) directories.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
  return directories;
}

std::optional<std::string> find_program(platform::HostCalls& calls,
                                        const platform::HostDosFiles& files, std::string_view typed,
                                        const std::vector<std::string>& directories) {
  const std::vector<std::string> names = program_file_names(typed);
  if (typed.find_first_of("\\/:") != std::string_view::npos) {
    for (const std::string& name : names) {
      const auto location = files.locate(name, platform::DosPathWanted::no);
      if (!location) continue;
      const std::string& path = location->host_path;
      if (is_executable_file(calls, path)) return path;
    }
    return std::nullopt;
  }
  for (const std::string& directory : directories) {
    const platform::HostResult<std::vector<std::string>> host_names =
        calls.list_directory(directory.c_str());
    if (!host_names) continue;
    for (const std::string& name : names) {
      const auto host_name = matching_host_name(*host_names, name);
      if (!host_name) continue;
      const std::string path = directory + (directory.ends_with('/') ? "" : "/") + *host_name;
      if (is_executable_file(calls, path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace quillmark::interpreter
