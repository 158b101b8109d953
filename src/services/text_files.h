// The program's open text files under their numbers, and the file operations on them:
// open, read, test for the end, close all, and delete by name.
#pragma once

#include <map>
#include <memory>
#include <source_location>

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
  bool is_open_under(std::string_view resolved_path) const;

  platform::DosFiles& files_;
  TextStore& store_;
  std::map<int, std::unique_ptr<TextFile>> open_files_;
};

}  // namespace quillmark::services
