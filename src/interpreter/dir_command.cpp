// DIR on the host's DOS file services.
#include "interpreter/dir_command.h"

#include <ctime>

#include "core/ascii.h"
#include "dos/dos_names.h"
#include "interpreter/dir_listing.h"

namespace quillmark::interpreter {

namespace {

bool is_separator(char character) {
  return character == '\\' || character == '/';
}

bool is_drive_only(const std::string& text) {
  return text.size() == 2 && text[1] == ':';
}

DosTimestamp local_timestamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

// The "Directory of" text for a directory that could not be found: the typed text made
// absolute, so the header still says what was asked for.
std::string typed_directory_path(platform::HostDosFiles& files, std::string directory) {
  directory = ascii_upper_case(directory);
  for (char& character : directory) {
    if (character == '/') character = '\\';
  }
  if (directory.size() >= 2 && directory[1] == ':') directory.erase(0, 2);
  if (directory.empty() || !is_separator(directory.front())) {
    const std::string current = files.current_directory('C').value_or("");
    directory = "\\" + current + (current.empty() ? "" : "\\") + directory;
  }
  while (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
  return "C:" + directory;
}

}  // namespace

DirTarget dir_target(const std::string& argument, bool names_directory) {
  if (argument.empty() || names_directory || is_separator(argument.back()) ||
      is_drive_only(argument))
    return {argument, "*.*"};
  std::size_t split = argument.find_last_of("\\/");
  if (split == std::string::npos) split = argument.size() >= 2 && argument[1] == ':' ? 1 : split;
  DirTarget target;
  if (split == std::string::npos) {
    target.pattern = argument;
  } else {
    target.directory = argument.substr(0, split + 1);
    target.pattern = argument.substr(split + 1);
  }
  if (target.pattern.find('.') == std::string::npos) target.pattern += ".*";
  return target;
}

int run_dir(platform::HostDosFiles& files, const std::vector<std::string>& arguments,
            platform::ByteSink& output) {
  // The path is the whole text up to the redirections, so that a name with blanks in it
  // ("C:\ZIPS ONE\*.ZIP") is reached; the words come back with a blank between each two.
  std::string argument;
  for (const std::string& word : arguments) argument += (argument.empty() ? "" : " ") + word;
  bool names_directory = false;
  if (!argument.empty() && !platform::has_wildcards(argument)) {
    const auto location = files.locate(argument, platform::DosPathWanted::no);
    names_directory = location && location->directory;
  }
  const DirTarget target = dir_target(argument, names_directory);
  const std::string directory = target.directory.empty() ? "." : target.directory;
  std::string search = target.directory;
  if (!search.empty() && !is_separator(search.back()) && !is_drive_only(search)) search += "\\";
  search += target.pattern;

  std::string directory_path;
  const auto location = files.locate(directory);
  if (!location.ok()) {
    if (location.error() == platform::DosError::invalid_drive) {
      output.write("Invalid drive\r\n");
      return 1;
    }
    directory_path = typed_directory_path(files, target.directory);
  } else {
    directory_path = location.value().dos_path;
  }

  // Written as the entries are taken, in blocks: a directory of thousands of entries is
  // never held as one text.
  platform::BufferedSink listing(output);
  listing.write(dir_listing_header(directory_path));
  std::size_t count = 0;
  std::uint64_t total_bytes = 0;
  // A directory that cannot be searched lists nothing.
  static_cast<void>(files.for_each_match(search, [&](const platform::DosDirectoryEntry& entry) {
    if (entry.hidden) return;
    listing.write(dir_listing_line(
        {entry.name, entry.directory, entry.size, local_timestamp(entry.modified_seconds)}));
    ++count;
    if (!entry.directory) total_bytes += entry.size;
  }));
  std::uint64_t free_bytes = 0;
  if (count > 0) {
    const auto free = files.free_space_bytes(directory);
    if (free.ok()) free_bytes = free.value();
  }
  listing.write(dir_listing_footer(count, total_bytes, free_bytes));
  listing.flush();
  return count == 0 ? 1 : 0;
}

}  // namespace quillmark::interpreter
