// The program's open text files under their numbers, and the file operations on them:
// open, read, test for the end, close all, and delete by name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <source_location>
#include <string_view>

#include "core/flag.h"
#include "core/text.h"
#include "core/text_store.h"
#include "dos/dos_files.h"
#include "services/text_file.h"

namespace quillmark::services {

/// The numbers a file can be opened under.
inline constexpr int lowest_file_number = 1;
inline constexpr int highest_file_number = 255;

/// Whether delete_file removes a matching entry: an ordinary file that is not hidden, or a
/// symbolic link whatever it leads to (only the link goes); never a directory.
bool is_deleted_by_name(const platform::DosDirectoryEntry& entry);

/// The most a list file may hold. A list names at most 1000 directories, of which ten are
/// worked on, in a text store of 59,552 bytes; a pipe that never ends (or a file that would
/// take minutes to read) must be refused, not read for ever.
inline constexpr std::uint64_t list_file_byte_limit = std::uint64_t{16} << 20;

/// The open files of a run, owned by the job. Each open file's block (its buffer and full
/// name) is held in the text store; closing gives it back.
class TextFiles {
 public:
  TextFiles(platform::DosFiles& files, TextStore& store);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  /// Opens the file `name` for reading under `number`; `from` says whether it must be a
  /// regular file (what is not is refused as access denied).
  void open_text_file(const Text& name, int number,
                      platform::ReadFrom from = platform::ReadFrom::any_file,
                      std::source_location site = std::source_location::current());
  /// Opens the list file named on the host's command line under `number`: the host file of
  /// that name (`host_name`, the argument as given) when there is one, whatever its shape;
  /// otherwise the DOS file that `dos_name` (the command tail) names, as before. Only a
  /// regular file or a pipe is taken, at most list_file_byte_limit bytes of it; anything
  /// else, and reading past the limit, is "Path/File access error". A name that reaches
  /// nothing either way is "File not found", or the DOS failure of a name that has a
  /// meaning only as a DOS path ("Path not found", "Device unavailable").
  void open_list_file(std::string_view host_name, const Text& dos_name, int number,
                      std::source_location site = std::source_location::current());
  Text read_field(int number, std::source_location site = std::source_location::current());
  Text read_text_line(int number, std::source_location site = std::source_location::current());
  Flag at_end(int number, std::source_location site = std::source_location::current());
  /// Closes every open file; with none open it does nothing.
  void close_all();
  /// Deletes every ordinary file that `name` (wildcards allowed) matches.
  void delete_file(const Text& name, std::source_location site = std::source_location::current());

  std::size_t open_count() const { return open_files_.size(); }

 private:
  TextFile& open_file(int number, std::source_location site);
  void check_number_free(int number, std::source_location site) const;
  bool is_open_under(std::string_view resolved_path) const;

  platform::DosFiles& files_;
  TextStore& store_;
  std::map<int, std::unique_ptr<TextFile>> open_files_;
};

}  // namespace quillmark::services
