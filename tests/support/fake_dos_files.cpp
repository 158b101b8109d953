// The in-memory DOS file services.
#include "support/fake_dos_files.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"

namespace quillmark::testing {
namespace {

using platform::DosError;

/// Upper case, backslashes, no trailing backslash: the form paths are kept in.
std::string normal_path(std::string_view path) {
  std::string result(path);
  for (char& character : result) {
    if (character == '/') character = '\\';
    character = ascii_upper(character);
  }
  while (!result.empty() && result.back() == '\\') result.pop_back();
  return result;
}

// Expects a path already in normal form. "C:\WORK" gives "C:", and "C:" has no backslash and gives
// the empty string, which is what ends the upward walk in add_directory.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  return path.substr(path.find_last_of('\\') + 1);
}

/// One part of a DOS name against one part of a pattern: "?" any one character or none
/// at the end, "*" the rest.
bool part_matches(std::string_view pattern, std::string_view part) {
  std::size_t position = 0;
  for (char wanted : pattern) {
    if (wanted == '*') return true;
    if (position >= part.size()) {
      if (wanted != '?') return false;
      continue;
    }
    if (wanted != '?' && wanted != part[position]) return false;
    ++position;
  }
  // Characters left over in the name mean no match: "A?" refuses "ABC".
  return position == part.size();
}

// Base and extension are matched separately, split at the first point. "*.*" therefore also
// matches "README", whose extension is empty, while "*" alone has an empty extension pattern and
// matches only names without an extension.
bool name_matches(std::string_view pattern, std::string_view name) {
  auto split = [](std::string_view text) {
    std::size_t point = text.find('.');
    if (point == std::string_view::npos) return std::pair(text, std::string_view());
    return std::pair(text.substr(0, point), text.substr(point + 1));
  };
  auto [pattern_base, pattern_extension] = split(pattern);
  auto [base, extension] = split(name);
  return part_matches(pattern_base, base) && part_matches(pattern_extension, extension);
}

}  // namespace

FakeDosFiles::FakeDosFiles() {
  // Matches the initial current_directory_, "WORK", so that relative work starts in a directory
  // that exists.
  add_directory("C:\\WORK");
}

void FakeDosFiles::add_directory(std::string_view path) {
  // Inserts the path and each directory above it: "C:\WORK\SUB" adds itself, then "C:\WORK", then
  // "C:". The set ignores those already there.
  for (std::string directory = normal_path(path); !directory.empty();
       directory = parent_of(directory)) {
    directories_.insert(directory);
  }
}

void FakeDosFiles::add_file(std::string_view path, std::string_view bytes, bool read_only,
                            bool hidden) {
  std::string normal = normal_path(path);
  add_directory(parent_of(normal));
  // Adding a path a second time replaces its bytes and both flags.
  files_[normal] = File{std::string(bytes), read_only, hidden};
}

bool FakeDosFiles::has_file(std::string_view path) const {
  return files_.contains(normal_path(path));
}

void FakeDosFiles::fail_open(std::string_view path, DosError error) {
  open_errors_[normal_path(path)] = error;
}

// The limit is compared with read_count_, which runs from the construction of the fake, not from
// this call.
void FakeDosFiles::fail_reads_after(int good_reads, DosError error) {
  good_reads_ = good_reads;
  read_error_ = error;
}

void FakeDosFiles::fail_remove(std::string_view path, DosError error) {
  remove_errors_[normal_path(path)] = error;
}

std::optional<std::string> FakeDosFiles::current_directory(char drive) const {
  if (drive != 'C') return std::nullopt;
  return current_directory_;
}

platform::DosResult<int> FakeDosFiles::open_for_reading(std::string_view path, platform::ReadFrom) {
  std::string normal = normal_path(path);
  // An injected error comes before every other check, so a test can fail the opening of a path
  // whether or not it exists.
  if (auto error = open_errors_.find(normal); error != open_errors_.end()) return error->second;
  if (directories_.contains(normal)) return DosError::access_denied;
  if (!files_.contains(normal)) {
    // A missing file in a known directory is file_not_found; a missing directory is
    // path_not_found.
    return directories_.contains(parent_of(normal)) ? DosError::file_not_found
                                                    : DosError::path_not_found;
  }
  // Handle numbers only go up and are not reused, so a closed handle cannot come to mean a later
  // file.
  int handle = next_handle_++;
  open_handles_[handle] = OpenFile{normal, 0, false};
  return handle;
}

void FakeDosFiles::add_host_file(std::string_view host_path, std::string_view bytes,
                                 DosError refusal) {
  // Host names are kept exactly as given, without normal_path, so case and slashes count in the
  // later lookup.
  host_files_[std::string(host_path)] = File{std::string(bytes), false, false};
  if (refusal != DosError::none) host_refusals_[std::string(host_path)] = refusal;
}

platform::DosResult<int> FakeDosFiles::open_host_file_for_reading(std::string_view host_path,
                                                                  platform::ReadFrom) {
  const auto found = host_files_.find(std::string(host_path));
  if (found == host_files_.end()) return DosError::file_not_found;
  if (auto refusal = host_refusals_.find(found->first); refusal != host_refusals_.end())
    return refusal->second;
  const int handle = next_handle_++;
  open_handles_[handle] = OpenFile{found->first, 0, true};
  return handle;
}

platform::DosResult<std::size_t> FakeDosFiles::read(int handle, std::span<std::uint8_t> buffer) {
  // Counted before any check, so failed reads are part of read_count() too.
  ++read_count_;
  // With a limit of 2, reads 1 and 2 go through and read 3 and all later ones report the error,
  // whatever their handle.
  if (good_reads_ && read_count_ > *good_reads_) return read_error_;
  auto open = open_handles_.find(handle);
  if (open == open_handles_.end()) return DosError::invalid_handle;
  const std::string& bytes =
      (open->second.by_host_name ? host_files_ : files_).at(open->second.path).bytes;
  // Reading goes on from the handle's own position. Ten bytes through a four-byte buffer give 4,
  // 4, 2 and then 0: the end of the file is a successful read of nothing, not an error.
  std::size_t count = std::min(buffer.size(), bytes.size() - open->second.position);
  std::memcpy(buffer.data(), bytes.data() + open->second.position, count);
  open->second.position += count;
  return count;
}

void FakeDosFiles::close(int handle) {
  open_handles_.erase(handle);
}

platform::DosResult<std::vector<platform::DosDirectoryEntry>> FakeDosFiles::find(
    std::string_view pattern) {
  if (find_error_ != DosError::none) return find_error_;
  // "c:\work\*.txt" splits into the directory "C:\WORK" and the name pattern "*.TXT"; wildcards
  // work only in the last part.
  std::string normal = normal_path(pattern);
  std::string directory = parent_of(normal);
  std::string name_pattern = name_of(normal);
  if (!directories_.contains(directory)) return DosError::path_not_found;
  std::vector<platform::DosDirectoryEntry> entries;
  // Directories come before files, each group in the sorted order of its container, so the order
  // of results is repeatable.
  for (const std::string& path : directories_) {
    if (parent_of(path) == directory && name_matches(name_pattern, name_of(path))) {
      entries.push_back({name_of(path), true, false, false, 0, 0});
    }
  }
  for (const auto& [path, file] : files_) {
    if (parent_of(path) == directory && name_matches(name_pattern, name_of(path))) {
      entries.push_back({name_of(path), false, file.read_only, file.hidden, file.bytes.size(), 0});
    }
  }
  // A search that matches nothing is an error, so a successful result has at least one entry.
  if (entries.empty()) return DosError::no_more_files;
  return entries;
}

// Looks only among files, so a directory's path gives file_not_found. The hidden flag does not
// prevent removal, the read-only flag does.
DosError FakeDosFiles::remove(std::string_view path) {
  std::string normal = normal_path(path);
  if (auto error = remove_errors_.find(normal); error != remove_errors_.end()) {
    return error->second;
  }
  auto file = files_.find(normal);
  if (file == files_.end()) return DosError::file_not_found;
  if (file->second.read_only) return DosError::access_denied;
  files_.erase(file);
  // Only removals that succeeded are recorded, in order and in normal form.
  removed_paths_.push_back(normal);
  return DosError::none;
}

platform::DosResult<std::string> FakeDosFiles::host_path(std::string_view path) const {
  return normal_path(path);
}

}  // namespace quillmark::testing
