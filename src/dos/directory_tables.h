// The directories this process has read, kept with their names, so that looking names up
// one at a time in a directory of thousands does not read it again for each. A table is
// trusted only while the directory is provably as it was when it was read; nothing is
// shared with another process, kept on disk or kept across runs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_calls.h"

namespace quillmark::platform {

/// A host directory's entries sorted by host name, with their DOS names.
struct HostListing {
  std::vector<std::string> host_names;
  std::vector<std::string> dos_names;
};

/// What a table says about a name in a directory.
enum class TableAnswer : std::uint8_t {
  unknown,  // no current table of that directory: read it
  found,    // the entry's host name is given
  absent,   // no entry, or more than one, has that name
};

struct TableLookup {
  TableAnswer answer = TableAnswer::unknown;
  std::string host_name;
};

/// The tables, one per directory read. A table is used only while the directory has the
/// same device and inode, lies on a local file system whose times are exact, and has
/// change and modification times equal to those recorded and both older than the scan by
/// more than the file system's timestamp granularity (so no change in the same tick as the
/// scan can hide). Each lookup costs one status call of the directory.
class DirectoryTables {
 public:
  explicit DirectoryTables(HostCalls& calls) : calls_(calls) {}
  DirectoryTables(const DirectoryTables&) = delete;
  DirectoryTables& operator=(const DirectoryTables&) = delete;

  /// The entry that a typed component names in the directory at `directory_path`, by the
  /// rule of find_entry, when a current table of that directory is held. `now`: the
  /// directory's status taken just before, when the caller has it; otherwise it is taken.
  TableLookup look_up(const std::string& directory_path, std::string_view component,
                      const struct stat* now = nullptr) const;

  /// The entry of the directory at `directory_path` that stands for `wanted` by the rule
  /// of matching_host_name, when a current table of that directory is held.
  TableLookup look_up_host_name(const std::string& directory_path, std::string_view wanted) const;

  /// Whether a table of the directory read at `scan_start`, whose status `after_scan` was
  /// taken once its names were read, could be trusted: record() keeps only such tables.
  bool trustworthy(const std::string& directory_path, const timespec& scan_start,
                   const struct stat& after_scan);

  /// Keeps the table of the directory at `directory_path` read at `scan_start`, whose
  /// status `after_scan` was taken once the names were read, replacing any earlier one.
  /// Keeps nothing for a file system whose times cannot be trusted.
  void record(const std::string& directory_path, const timespec& scan_start,
              const struct stat& after_scan, const HostListing& listing);

  /// How many directories have been read into tables so far.
  std::size_t tables_recorded() const { return tables_recorded_; }

 private:
  // One entry, its host name in the table's arena.
  struct Entry {
    std::uint32_t host_offset = 0;
    std::uint16_t host_length = 0;
    std::uint8_t dos_length = 0;
    char dos_name[12] = {};
  };
  struct Table {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    timespec modified{};
    std::string arena;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> by_dos_name;    // entry numbers sorted by DOS name
    std::vector<std::uint32_t> by_upper_host;  // and by host name in upper case
  };

  bool has_exact_times(const std::string& path, dev_t device);
  static bool current(const Table& table, const struct stat& directory);
  /// The table of `directory_path` while it is current, or none.
  const Table* current_table(const std::string& directory_path, const struct stat* now) const;
  static std::string_view host_name_of(const Table& table, const Entry& entry);
  static std::string_view dos_name_of(const Entry& entry);
  /// The entries whose host name is `upper` ignoring case, in by_upper_host.
  static std::pair<const std::uint32_t*, const std::uint32_t*> upper_host_range(
      const Table& table, std::string_view upper);

  HostCalls& calls_;
  std::vector<Table> tables_;
  std::vector<std::pair<dev_t, bool>> exact_time_devices_;
  std::size_t tables_recorded_ = 0;
};

}  // namespace quillmark::platform
