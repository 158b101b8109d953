// The directories this process has read, kept with their names, so that looking names up
// one at a time in a directory of thousands does not read it again for each. A table is
// trusted only while the directory is provably as it was when it was read; nothing is
// shared with another process, kept on disk or kept across runs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/directory_listing.h"
#include "host/host_calls.h"

namespace quillmark::platform {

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
/// change and modification times equal to those recorded and both earlier than any time
/// the file system could give a change made after the scan began (the clock the kernel
/// stamps files with, read before the scan, cut to the times' granularity), so no change
/// in the same tick as the scan can hide. Each lookup costs one status call of the
/// directory.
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

  /// Whether a table of the directory read at `scan_start` (HostCalls::file_time_clock
  /// before its names were read), whose status `after_scan` was taken once they were, could
  /// be trusted: record() keeps only such tables.
  bool trustworthy(const std::string& directory_path, const timespec& scan_start,
                   const struct stat& after_scan);

  /// Keeps the listing of the directory at `directory_path` read at `scan_start`, whose
  /// status `after_scan` was taken once the names were read, as its table, replacing any
  /// earlier one. Keeps nothing for a directory that trustworthy() refuses.
  void record(const std::string& directory_path, const timespec& scan_start,
              const struct stat& after_scan, std::shared_ptr<const DirectoryListing> listing);

  /// Drops the table of the directory at `directory_path`, as it is about to be read again:
  /// the old table and the new read are never held at once.
  void forget(const std::string& directory_path);

  /// How many directories have been read into tables so far.
  std::size_t tables_recorded() const { return tables_recorded_; }

 private:
  struct Table {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    timespec modified{};
    // Shared with a reader that still goes through it (DIR's listing) when a newer read
    // of the directory takes this one's place.
    std::shared_ptr<const DirectoryListing> listing;
  };

  bool has_exact_times(const std::string& path, dev_t device);
  static bool current(const Table& table, const struct stat& directory);
  /// The table of `directory_path` while it is current, or none.
  const Table* current_table(const std::string& directory_path, const struct stat* now) const;

  HostCalls& calls_;
  std::vector<Table> tables_;
  std::vector<std::pair<dev_t, bool>> exact_time_devices_;
  std::size_t tables_recorded_ = 0;
};

}  // namespace quillmark::platform
