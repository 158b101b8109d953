// The process's tables of the directories it has read.
#include "dos/directory_tables.h"

#include <algorithm>
#include <array>

#include "host/file_times.h"

namespace quillmark::platform {
namespace {

// The kernel stamps a change with the coarse real-time clock (the clock as it stood at its
// last tick, or a finer reading that is never earlier), cut to the file system's
// granularity: whole seconds where the stored times carry no fraction at all, otherwise
// exact. So once that clock, read before a scan, is past a directory's times, every
// change made after the read began gets a later time than those: times equal to the
// recorded ones then prove that nothing has changed since the scan.
constexpr std::int64_t second_ns = 1'000'000'000;

// The most tables kept: the root and the directories on the way to the few a run works
// in, the companion programs' directory and those of PATH fit well within it.
constexpr std::size_t most_tables = 64;

// Local file systems whose directory times change with every entry added, removed or
// renamed. Network and user-space file systems can show cached times, and are not
// trusted: their directories are read for every lookup.
constexpr std::array<long, 5> exact_time_file_systems = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0xF2F52010,  // f2fs
};

std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

bool DirectoryTables::has_exact_times(const std::string& path, dev_t device) {
  for (const auto& [known_device, exact] : exact_time_devices_) {
    if (known_device == device) return exact;
  }
  const HostResult<long> type = calls_.file_system_type(path.c_str());
  const bool exact =
      type && std::find(exact_time_file_systems.begin(), exact_time_file_systems.end(), *type) !=
                  exact_time_file_systems.end();
  if (type) exact_time_devices_.emplace_back(device, exact);
  return exact;
}

bool DirectoryTables::current(const Table& table, const struct stat& directory) {
  return table.device == directory.st_dev && table.inode == directory.st_ino &&
         same_time(table.changed, directory.st_ctim) &&
         same_time(table.modified, directory.st_mtim);
}

bool DirectoryTables::trustworthy(const std::string& directory_path, const timespec& scan_start,
                                  const struct stat& after_scan) {
  if (!S_ISDIR(after_scan.st_mode) || !has_exact_times(directory_path, after_scan.st_dev))
    return false;
  // Times too young to be sure of: a change in the same tick as the scan could hide in
  // them. The next lookup reads the directory again, by when the clock has moved on.
  const bool whole_seconds = after_scan.st_ctim.tv_nsec == 0 && after_scan.st_mtim.tv_nsec == 0;
  // The first time a change after the scan's start can be given, cut as its times are.
  std::int64_t earliest_next = nanoseconds_of(scan_start);
  if (whole_seconds) earliest_next -= earliest_next % second_ns;
  return nanoseconds_of(after_scan.st_ctim) < earliest_next &&
         nanoseconds_of(after_scan.st_mtim) < earliest_next;
}

void DirectoryTables::forget(const std::string& directory_path) {
  std::erase_if(tables_, [&](const Table& table) { return table.path == directory_path; });
}

void DirectoryTables::record(const std::string& directory_path, const timespec& scan_start,
                             const struct stat& after_scan,
                             std::shared_ptr<const DirectoryListing> listing) {
  forget(directory_path);
  if (!listing || !trustworthy(directory_path, scan_start, after_scan)) return;
  if (tables_.size() >= most_tables) tables_.erase(tables_.begin());
  tables_.push_back({directory_path, after_scan.st_dev, after_scan.st_ino, after_scan.st_ctim,
                     after_scan.st_mtim, std::move(listing)});
  ++tables_recorded_;
}

const DirectoryTables::Table* DirectoryTables::current_table(const std::string& directory_path,
                                                             const struct stat* now) const {
  const auto held = std::find_if(tables_.begin(), tables_.end(),
                                 [&](const Table& table) { return table.path == directory_path; });
  if (held == tables_.end()) return nullptr;
  if (now == nullptr) {
    const HostResult<struct stat> taken = calls_.status(directory_path.c_str());
    if (!taken || !current(*held, *taken)) return nullptr;
  } else if (!current(*held, *now)) {
    return nullptr;
  }
  return &*held;
}

TableLookup DirectoryTables::look_up_host_name(const std::string& directory_path,
                                               std::string_view wanted) const {
  const Table* held = current_table(directory_path, nullptr);
  if (held == nullptr) return {};
  const std::optional<std::string_view> found = held->listing->find_host_name(wanted);
  if (!found) return {TableAnswer::absent, {}};
  return {TableAnswer::found, std::string(*found)};
}

TableLookup DirectoryTables::look_up(const std::string& directory_path, std::string_view component,
                                     const struct stat* now) const {
  const Table* held = current_table(directory_path, now);
  if (held == nullptr) return {};
  const std::optional<std::string_view> found = held->listing->find(component);
  if (!found) return {TableAnswer::absent, {}};
  return {TableAnswer::found, std::string(*found)};
}

}  // namespace quillmark::platform
