// The DOS file services on a Unix host: drive C: is the host's root, the current directory
// is the host's working directory, and host entries are seen under their DOS names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "dos/dos_names.h"
#include "dos/host_dos_paths.h"
#include "dos/output_file.h"
#include "host/host_calls.h"

namespace quillmark::platform {

/// Where a DOS path leads on the host.
struct DosLocation {
  std::string dos_path;   // in DOS names from the root: "C:\ZIPS\A.ZIP"; "NUL" for the device
  std::string host_path;  // "/zips/a.zip"; "/dev/null" for NUL
  DosDevice device = DosDevice::none;
  bool directory = false;
  std::vector<std::string> components;  // the host path's names from the root
};

/// One entry of a directory as DIR and the DOS paths name it, beside the host name it
/// stands for.
struct AliasEntry {
  std::string dos_name;
  std::string host_name;
};

/// Whether a lookup also works out the DOS path of what it found, which costs a read of
/// every directory on the way; opening and reading need only the host path.
enum class DosPathWanted : std::uint8_t { no, yes };

/// How a file is opened for writing: `truncate` creates or empties it, `append` creates it
/// or writes on at its end.
enum class WriteMode : std::uint8_t { truncate, append };

/// What an output to the null device is: the device opened, for a program that is handed
/// a descriptor; or nothing at all, for a writer in this process that drops the bytes
/// itself (OutputFile::drops_output).
enum class NullOutput : std::uint8_t { opened, dropped };

/// The real DOS file services. Handles are host file descriptors (see `host_descriptor`).
class HostDosFiles final : public DosFiles {
 public:
  /// `tables`: the process's tables of the directories it has read (see directory_tables.h).
  HostDosFiles(HostCalls& calls, DirectoryTables& tables) : calls_(calls), paths_(calls, tables) {}

  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override;
  DosResult<int> open_for_reading(std::string_view path, ReadFrom from) override;
  DosResult<int> open_host_file_for_reading(std::string_view host_path, ReadFrom from) override;
  DosResult<std::size_t> read(int handle, std::span<std::uint8_t> buffer) override;
  void close(int handle) override;
  /// find's entries in a list: for_each_match collected.
  DosResult<std::vector<DosDirectoryEntry>> find(std::string_view pattern) override;
  /// The entries of a directory that DOS names reach, in the order DIR lists them, each
  /// with its DOS name: hidden entries and names that two entries share are left out, as
  /// DIR leaves them out. `directory` is the host path of a directory when it names one,
  /// else a DOS path; one that reaches no directory is `path_not_found`.
  DosResult<std::vector<AliasEntry>> aliases(std::string_view directory) const;

  /// The entries that find gives for `pattern`, handed to `found` one at a time as they
  /// are looked at, so that a directory of thousands is never held as a list of entries.
  /// A missing directory is `path_not_found`, as for find.
  DosError for_each_match(std::string_view pattern,
                          const std::function<void(const DosDirectoryEntry&)>& found);
  DosError remove(std::string_view path) override;
  /// The entry of the host directory `host_directory` that stands for `wanted` by the rule
  /// of matching_host_name, as a program is looked for along PATH.
  DosResult<std::string> host_entry(const std::string& host_directory,
                                    std::string_view wanted) const {
    return paths_.host_entry(host_directory, wanted);
  }

  /// The existing entry (or device) that a path names.
  DosResult<DosLocation> locate(std::string_view path,
                                DosPathWanted dos_path = DosPathWanted::yes) const;
  /// The host path of the entry (or device) that a path names, found through the
  /// directories' entries alone: what the entry is, and whether it can be reached, are left
  /// to the program it is handed to, which looks at it before it opens it.
  DosResult<std::string> host_path(std::string_view path) const override;
  /// Opens a file for an output redirection. A new file gets the typed last component as
  /// its host name, upper case and cut to 8.3 ("names.tmp" creates NAMES.TMP). `truncate`
  /// writes a new file that `OutputFile::finish` moves into the target's place; `append`
  /// writes on at the end of the target. An existing target must be one that
  /// `may_redirect_into` allows and that the user may write, else `access_denied`: so a
  /// file without any write permission bit is read-only and refused, whoever runs it.
  /// NUL is opened, or with `dropped` given as an output file without a descriptor.
  DosResult<OutputFile> open_for_writing(std::string_view path, WriteMode mode,
                                         NullOutput null_output = NullOutput::opened);
  DosResult<std::size_t> write(int handle, std::span<const std::uint8_t> bytes);
  /// The free space of the file system that holds a directory, in bytes.
  DosResult<std::uint64_t> free_space_bytes(std::string_view directory_path) const;

  /// The host file descriptor of a handle, for making it a program's standard input or
  /// output. On this host the two are the same number.
  static int host_descriptor(int handle) { return handle; }

 private:
  /// locate without looking at the entry itself: no directory flag, no DOS path.
  DosResult<DosLocation> location_of(std::string_view path) const;
  DosResult<OutputFile> append_to(const std::string& target, const struct stat& judged);
  DosResult<OutputFile> replacement(const std::string& directory, const std::string& target,
                                    const struct stat* replaced);
  std::optional<DosDirectoryEntry> entry_for(const std::string& host_path,
                                             std::string_view dos_name,
                                             std::string_view host_name) const;

  HostCalls& calls_;
  HostDosPaths paths_;
  unsigned temporaries_named_ = 0;  // numbers the hidden files of `>` redirections
};

}  // namespace quillmark::platform
