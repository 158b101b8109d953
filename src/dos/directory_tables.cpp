// The process's tables of the directories it has read.
#include "dos/directory_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "core/ascii.h"

namespace quillmark::platform {
namespace {

// File times are taken from a clock that advances a tick at a time (at most 10 ms) and
// cut to the file system's granularity: whole seconds where the stored times carry no
// fraction at all, otherwise finer than the tick. A time older than the scan by more than
// this margin was taken before the scan began, so every change it stands for is in it.
constexpr std::int64_t fine_margin_ns = 100'000'000;
constexpr std::int64_t whole_second_margin_ns = 2'000'000'000;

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

bool same_time(const timespec& left, const timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// Compares an entry's host name in upper case with a text already in upper case.
int compare_upper(std::string_view host_name, std::string_view upper) {
  const std::size_t common = std::min(host_name.size(), upper.size());
  for (std::size_t index = 0; index < common; ++index) {
    const auto left = static_cast<unsigned char>(ascii_upper(host_name[index]));
    const auto right = static_cast<unsigned char>(upper[index]);
    if (left != right) return left < right ? -1 : 1;
  }
  if (host_name.size() == upper.size()) return 0;
  return host_name.size() < upper.size() ? -1 : 1;
}

}  // namespace

std::string_view DirectoryTables::host_name_of(const Table& table, const Entry& entry) {
  return std::string_view(table.arena).substr(entry.host_offset, entry.host_length);
}

std::string_view DirectoryTables::dos_name_of(const Entry& entry) {
  return std::string_view(entry.dos_name, entry.dos_length);
}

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
  // them. The next lookup reads the directory again, by when they may have aged.
  const std::int64_t margin = after_scan.st_ctim.tv_nsec != 0 || after_scan.st_mtim.tv_nsec != 0
                                  ? fine_margin_ns
                                  : whole_second_margin_ns;
  const std::int64_t scan = nanoseconds_of(scan_start);
  return nanoseconds_of(after_scan.st_ctim) < scan - margin &&
         nanoseconds_of(after_scan.st_mtim) < scan - margin;
}

void DirectoryTables::record(const std::string& directory_path, const timespec& scan_start,
                             const struct stat& after_scan, const HostListing& listing) {
  std::erase_if(tables_, [&](const Table& table) { return table.path == directory_path; });
  if (!trustworthy(directory_path, scan_start, after_scan)) return;
  const std::size_t count = listing.host_names.size();
  if (count != listing.dos_names.size() || count > UINT32_MAX) return;

  Table table;
  table.path = directory_path;
  table.device = after_scan.st_dev;
  table.inode = after_scan.st_ino;
  table.changed = after_scan.st_ctim;
  table.modified = after_scan.st_mtim;
  std::size_t arena_size = 0;
  for (const std::string& name : listing.host_names) arena_size += name.size();
  if (arena_size > UINT32_MAX) return;
  table.arena.reserve(arena_size);
  table.entries.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string& host_name = listing.host_names[index];
    const std::string& dos_name = listing.dos_names[index];
    if (host_name.size() > UINT16_MAX || dos_name.size() > sizeof(Entry::dos_name)) return;
    Entry entry;
    entry.host_offset = static_cast<std::uint32_t>(table.arena.size());
    entry.host_length = static_cast<std::uint16_t>(host_name.size());
    entry.dos_length = static_cast<std::uint8_t>(dos_name.size());
    std::memcpy(entry.dos_name, dos_name.data(), dos_name.size());
    table.arena += host_name;
    table.entries.push_back(entry);
  }
  table.by_dos_name.resize(count);
  std::iota(table.by_dos_name.begin(), table.by_dos_name.end(), 0u);
  std::sort(table.by_dos_name.begin(), table.by_dos_name.end(),
            [&](std::uint32_t left, std::uint32_t right) {
              return dos_name_of(table.entries[left]) < dos_name_of(table.entries[right]);
            });
  table.by_upper_host = table.by_dos_name;
  std::sort(table.by_upper_host.begin(), table.by_upper_host.end(),
            [&](std::uint32_t left, std::uint32_t right) {
              const std::string upper = ascii_upper_case(host_name_of(table, table.entries[right]));
              return compare_upper(host_name_of(table, table.entries[left]), upper) < 0;
            });
  if (tables_.size() >= most_tables) tables_.erase(tables_.begin());
  tables_.push_back(std::move(table));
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

std::pair<const std::uint32_t*, const std::uint32_t*> DirectoryTables::upper_host_range(
    const Table& table, std::string_view upper) {
  return std::equal_range(
      table.by_upper_host.data(), table.by_upper_host.data() + table.by_upper_host.size(), upper,
      [&](const auto& left, const auto& right) {
        if constexpr (std::is_same_v<std::decay_t<decltype(left)>, std::uint32_t>) {
          return compare_upper(host_name_of(table, table.entries[left]), right) < 0;
        } else {
          return compare_upper(host_name_of(table, table.entries[right]), left) > 0;
        }
      });
}

TableLookup DirectoryTables::look_up_host_name(const std::string& directory_path,
                                               std::string_view wanted) const {
  const Table* held = current_table(directory_path, nullptr);
  if (held == nullptr) return {};
  const Table& table = *held;
  const std::string upper = ascii_upper_case(wanted);
  const auto range = upper_host_range(table, upper);
  // Spelled exactly so, or else the only one equal to it ignoring case.
  for (auto entry = range.first; entry != range.second; ++entry) {
    if (host_name_of(table, table.entries[*entry]) == wanted)
      return {TableAnswer::found, std::string(wanted)};
  }
  if (range.second - range.first != 1) return {TableAnswer::absent, {}};
  return {TableAnswer::found, std::string(host_name_of(table, table.entries[*range.first]))};
}

TableLookup DirectoryTables::look_up(const std::string& directory_path, std::string_view component,
                                     const struct stat* now) const {
  const Table* held = current_table(directory_path, now);
  if (held == nullptr) return {};
  const Table& table = *held;

  // The one entry whose DOS name it is, or else the one whose host name it is ignoring
  // case; none when several fit.
  const std::string upper = ascii_upper_case(component);
  const auto dos_range = std::equal_range(
      table.by_dos_name.data(), table.by_dos_name.data() + table.by_dos_name.size(), upper,
      [&](const auto& left, const auto& right) {
        if constexpr (std::is_same_v<std::decay_t<decltype(left)>, std::uint32_t>) {
          return dos_name_of(table.entries[left]) < std::string_view(right);
        } else {
          return std::string_view(left) < dos_name_of(table.entries[right]);
        }
      });
  std::ptrdiff_t matches = dos_range.second - dos_range.first;
  auto first = dos_range.first;
  if (matches == 0) {
    const auto host_range = upper_host_range(table, upper);
    matches = host_range.second - host_range.first;
    first = host_range.first;
  }
  if (matches != 1) return {TableAnswer::absent, {}};
  return {TableAnswer::found, std::string(host_name_of(table, table.entries[*first]))};
}

}  // namespace quillmark::platform
