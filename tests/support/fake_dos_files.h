// An in-memory stand-in for the DOS file services, with faults that a test can inject and a
// count of the reads the program makes.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"

namespace quillmark::testing {

/// Drive C: only, holding the directories and files a test puts there. Paths are full DOS
/// paths ("C:\WORK\LIST.TXT"); the current directory is C:\WORK unless a test changes it.
class FakeDosFiles : public platform::DosFiles {
 public:
  struct File {
    std::string bytes;
    bool read_only = false;
    bool hidden = false;
  };

  FakeDosFiles();

  void add_directory(std::string_view path);
  /// Adds a file, and the directories above it.
  void add_file(std::string_view path, std::string_view bytes, bool read_only = false,
                bool hidden = false);
  bool has_file(std::string_view path) const;
  /// Adds a file that only its host name reaches, or that refuses its opening with
  /// `refusal` (a device, say, refused as access denied).
  void add_host_file(std::string_view host_path, std::string_view bytes,
                     platform::DosError refusal = platform::DosError::none);
  void set_current_directory(std::string_view directories) {
    current_directory_ = std::string(directories);
  }

  /// Faults to report: on opening a path, on a read after `good_reads` reads succeeded, on a
  /// search, on removing a path.
  void fail_open(std::string_view path, platform::DosError error);
  void fail_reads_after(int good_reads, platform::DosError error);
  void fail_find(platform::DosError error) { find_error_ = error; }
  void fail_remove(std::string_view path, platform::DosError error);

  int read_count() const { return read_count_; }
  int open_handle_count() const { return static_cast<int>(open_handles_.size()); }
  const std::vector<std::string>& removed_paths() const { return removed_paths_; }

  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override;
  platform::DosResult<int> open_for_reading(std::string_view path,
                                            platform::ReadFrom from) override;
  platform::DosResult<int> open_host_file_for_reading(std::string_view host_path,
                                                      platform::ReadFrom from) override;
  platform::DosResult<std::size_t> read(int handle, std::span<std::uint8_t> buffer) override;
  void close(int handle) override;
  platform::DosResult<std::vector<platform::DosDirectoryEntry>> find(
      std::string_view pattern) override;
  platform::DosError remove(std::string_view path) override;
  platform::DosResult<std::string> host_path(std::string_view path) const override;

 private:
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
    bool by_host_name = false;  // in host_files_
  };

  std::string current_directory_ = "WORK";
  std::set<std::string> directories_{"C:"};
  std::map<std::string, File> files_;
  std::map<std::string, File> host_files_;
  std::map<std::string, platform::DosError> host_refusals_;
  std::map<std::string, platform::DosError> open_errors_;
  std::map<std::string, platform::DosError> remove_errors_;
  std::optional<int> good_reads_;
  platform::DosError read_error_ = platform::DosError::none;
  platform::DosError find_error_ = platform::DosError::none;
  std::map<int, OpenFile> open_handles_;
  int next_handle_ = 5;
  int read_count_ = 0;
  std::vector<std::string> removed_paths_;
};

}  // namespace quillmark::testing
