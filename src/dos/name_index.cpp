// The run's name index. Layout (host byte order; the file never leaves the machine or
// the run): a file header, the table headers, then each table's data: two arrays of
// (record offset, record check), one sorted by DOS name and one by upper-cased host name,
// and the records, each a DOS name length, a host name length and the two names.
#include "dos/name_index.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/ascii.h"
#include "core/fnv1a.h"
#include "dos/dos_names.h"

namespace quillmark::platform {
namespace {

constexpr std::uint64_t index_magic = 0x5849454d414e4d51;  // "QMNAMEIX"
constexpr std::uint32_t index_version = 2;
constexpr std::size_t file_header_size = 32;
constexpr std::size_t table_header_size = 96;
constexpr std::size_t array_entry_size = 8;
constexpr std::size_t record_header_size = 4;
constexpr std::uint32_t most_tables = 16;
constexpr std::uint32_t most_entries = 1'000'000;
constexpr std::uint64_t largest_index_bytes = 64u << 20;
constexpr std::size_t largest_host_name = 255;
constexpr std::size_t largest_dos_name = 12;
constexpr const char* anonymous_file_name = "quillmark-name-index";

// File times are taken from a clock that advances a tick at a time (at most 10 ms) and
// cut to the file system's granularity: whole seconds where the stored times carry no
// fraction at all, otherwise finer than the tick. A time older than the scan by more than
// this margin was taken before the scan began, so every change it stands for is in it.
constexpr std::int64_t fine_margin_ns = 100'000'000;
constexpr std::int64_t whole_second_margin_ns = 2'000'000'000;

// Local file systems whose directory times change with every entry added, removed or
// renamed. Network and user-space file systems can show cached times, and are not
// trusted: their directories are read for every lookup, as without an index.
constexpr std::array<long, 5> exact_time_file_systems = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0xF2F52010,  // f2fs
};

// A directory's file system, by its device: asked once per device in a process.
bool has_exact_times(HostCalls& calls, const std::string& path, dev_t device) {
  static std::vector<std::pair<dev_t, bool>> known;
  for (const auto& [known_device, exact] : known) {
    if (known_device == device) return exact;
  }
  const HostResult<long> type = calls.file_system_type(path.c_str());
  const bool exact =
      type && std::find(exact_time_file_systems.begin(), exact_time_file_systems.end(), *type) !=
                  exact_time_file_systems.end();
  if (type) known.emplace_back(device, exact);
  return exact;
}

std::int64_t nanoseconds_of(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1'000'000'000 + nanoseconds;
}

// The fixed part of a directory's table.
struct TableHeader {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_s = 0, changed_ns = 0, modified_s = 0, modified_ns = 0;
  std::int64_t scan_s = 0, scan_ns = 0;
  std::uint32_t entry_count = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
  std::uint32_t data_check = 0;  // FNV-1a of the data, so that a copy of it can be trusted
};

template <typename Value>
void put(std::string& bytes, std::size_t at, Value value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}
template <typename Value>
Value get(std::string_view bytes, std::size_t at) {
  Value value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

std::string encode_header(const TableHeader& table) {
  std::string bytes(table_header_size, '\0');
  put(bytes, 0, table.device);
  put(bytes, 8, table.inode);
  put(bytes, 16, table.changed_s);
  put(bytes, 24, table.changed_ns);
  put(bytes, 32, table.modified_s);
  put(bytes, 40, table.modified_ns);
  put(bytes, 48, table.scan_s);
  put(bytes, 56, table.scan_ns);
  put(bytes, 64, table.entry_count);
  put(bytes, 72, table.data_offset);
  put(bytes, 80, table.data_size);
  put(bytes, 88, table.data_check);
  put(bytes, 92, fnv1a_32(std::string_view(bytes).substr(0, 92)));
  return bytes;
}

std::optional<TableHeader> decode_header(std::string_view bytes) {
  if (get<std::uint32_t>(bytes, 92) != fnv1a_32(bytes.substr(0, 92))) return std::nullopt;
  TableHeader table;
  table.device = get<std::uint64_t>(bytes, 0);
  table.inode = get<std::uint64_t>(bytes, 8);
  table.changed_s = get<std::int64_t>(bytes, 16);
  table.changed_ns = get<std::int64_t>(bytes, 24);
  table.modified_s = get<std::int64_t>(bytes, 32);
  table.modified_ns = get<std::int64_t>(bytes, 40);
  table.scan_s = get<std::int64_t>(bytes, 48);
  table.scan_ns = get<std::int64_t>(bytes, 56);
  table.entry_count = get<std::uint32_t>(bytes, 64);
  table.data_offset = get<std::uint64_t>(bytes, 72);
  table.data_size = get<std::uint64_t>(bytes, 80);
  table.data_check = get<std::uint32_t>(bytes, 88);
  for (const std::int64_t nanoseconds : {table.changed_ns, table.modified_ns, table.scan_ns}) {
    if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) return std::nullopt;
  }
  return table;
}

std::string encode_file_header(std::uint32_t table_count, std::uint64_t image_size) {
  std::string bytes(file_header_size, '\0');
  put(bytes, 0, index_magic);
  put(bytes, 8, index_version);
  put(bytes, 12, table_count);
  put(bytes, 16, image_size);
  put(bytes, 24, fnv1a_32(std::string_view(bytes).substr(0, 24)));
  return bytes;
}

// The tables of an index image, each with its data, after the file header and the table
// headers have been checked against each other and against the image's real size.
struct ImageTables {
  std::vector<TableHeader> tables;
};

std::optional<ImageTables> decode_tables(std::string_view head, std::uint64_t file_size) {
  if (head.size() < file_header_size) return std::nullopt;
  if (get<std::uint64_t>(head, 0) != index_magic || get<std::uint32_t>(head, 8) != index_version ||
      get<std::uint32_t>(head, 24) != fnv1a_32(head.substr(0, 24)))
    return std::nullopt;
  const auto count = get<std::uint32_t>(head, 12);
  const auto image_size = get<std::uint64_t>(head, 16);
  const std::uint64_t headers_end = file_header_size + std::uint64_t{count} * table_header_size;
  if (count > most_tables || image_size != file_size || headers_end > image_size ||
      head.size() < headers_end)
    return std::nullopt;
  ImageTables image;
  for (std::uint32_t index = 0; index < count; ++index) {
    const auto table =
        decode_header(head.substr(file_header_size + index * table_header_size, table_header_size));
    if (!table || table->entry_count > most_entries || table->data_offset < headers_end ||
        table->data_offset > image_size || table->data_size > image_size - table->data_offset ||
        table->data_size < std::uint64_t{table->entry_count} * 2 * array_entry_size)
      return std::nullopt;
    image.tables.push_back(*table);
  }
  return image;
}

// One directory's records, taken from a copy of its table's data and checked as they
// are used: a lookup touches a few records of a table of thousands.
class TableReader {
 public:
  explicit TableReader(const TableHeader& table, std::string_view data)
      : table_(table), data_(data) {}

  // A record by its place in one of the sorted arrays (0: DOS names, 1: host names);
  // nothing when anything about it is wrong.
  struct Record {
    std::string dos_name;
    std::string host_name;
  };
  std::optional<Record> at(int array, std::uint32_t position) const;

 private:
  // Up to `size` bytes of the table's data from `offset`; fewer only at its end.
  std::optional<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (offset > data_.size()) return std::nullopt;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, data_.size() - offset));
    std::memcpy(buffer, data_.data() + offset, size);
    return size;
  }

  const TableHeader& table_;
  std::string_view data_;
};

std::optional<TableReader::Record> TableReader::at(int array, std::uint32_t position) const {
  const std::uint64_t arrays_size = std::uint64_t{table_.entry_count} * 2 * array_entry_size;
  std::array<char, array_entry_size> entry_bytes{};
  const std::uint64_t entry_at =
      (std::uint64_t{static_cast<unsigned>(array)} * table_.entry_count + position) *
      array_entry_size;
  if (read(entry_at, entry_bytes.data(), entry_bytes.size()) != entry_bytes.size())
    return std::nullopt;
  const auto record_offset = get<std::uint32_t>(std::string_view(entry_bytes.data(), 8), 0);
  const auto record_check = get<std::uint32_t>(std::string_view(entry_bytes.data(), 8), 4);
  // The longest record in one read; a shorter one at the end of the data comes back short.
  std::array<char, record_header_size + largest_dos_name + largest_host_name> bytes{};
  const auto count = read(arrays_size + record_offset, bytes.data(), bytes.size());
  if (!count || *count < record_header_size) return std::nullopt;
  const auto dos_length = static_cast<unsigned char>(bytes[0]);
  std::uint16_t host_length = 0;
  std::memcpy(&host_length, bytes.data() + 2, sizeof host_length);
  const std::size_t size = record_header_size + dos_length + host_length;
  if (bytes[1] != 0 || dos_length == 0 || dos_length > largest_dos_name || host_length == 0 ||
      host_length > largest_host_name || size > *count)
    return std::nullopt;
  const std::string_view record(bytes.data(), size);
  if (fnv1a_32(record) != record_check) return std::nullopt;
  Record found{std::string(record.substr(record_header_size, dos_length)),
               std::string(record.substr(record_header_size + dos_length))};
  const std::string_view host = found.host_name;
  if (!is_valid_short_name(found.dos_name) || host == "." || host == ".." ||
      host.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return std::nullopt;
  return found;
}

// The key a record is sorted by in each array.
std::string key_of(int array, const TableReader::Record& record) {
  return array == 0 ? std::string(record.dos_name) : ascii_upper_case(record.host_name);
}

// The records of one array whose key is `key`: nothing when the table fails a check,
// else the host names of all of them (usually none or one).
std::optional<std::vector<std::string>> matching(const TableReader& reader, int array,
                                                 std::uint32_t count, const std::string& key) {
  // The first position whose key is not below `key`.
  std::uint32_t low = 0, high = count;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const auto record = reader.at(array, middle);
    if (!record) return std::nullopt;
    if (key_of(array, *record) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // From the record before it to the first after the equal ones: the neighbours are
  // checked too, as a damaged record next to the range could have hidden a second entry
  // of the same name.
  std::vector<std::string> found;
  for (std::uint32_t position = low > 0 ? low - 1 : 0; position < count; ++position) {
    const auto record = reader.at(array, position);
    if (!record) return std::nullopt;
    const std::string probe = key_of(array, *record);
    if (position < low) {
      if (probe >= key) return std::nullopt;
      continue;
    }
    if (probe < key) return std::nullopt;  // out of order
    if (probe != key) break;
    found.push_back(std::move(record->host_name));
  }
  return found;
}

bool current(const TableHeader& table, const struct stat& directory, const timespec& now) {
  if (table.device != static_cast<std::uint64_t>(directory.st_dev) ||
      table.inode != static_cast<std::uint64_t>(directory.st_ino))
    return false;
  if (table.changed_s != directory.st_ctim.tv_sec ||
      table.changed_ns != directory.st_ctim.tv_nsec ||
      table.modified_s != directory.st_mtim.tv_sec ||
      table.modified_ns != directory.st_mtim.tv_nsec)
    return false;
  const std::int64_t scan = nanoseconds_of(table.scan_s, table.scan_ns);
  if (scan > nanoseconds_of(now.tv_sec, now.tv_nsec)) return false;  // a scan yet to come
  const std::int64_t margin =
      table.changed_ns != 0 || table.modified_ns != 0 ? fine_margin_ns : whole_second_margin_ns;
  return nanoseconds_of(table.changed_s, table.changed_ns) < scan - margin &&
         nanoseconds_of(table.modified_s, table.modified_ns) < scan - margin;
}

// A table's data: the two sorted arrays, then the records.
std::string encode_data(std::span<const std::string> host_names,
                        std::span<const std::string> dos_names) {
  const std::size_t count = host_names.size();
  std::string records;
  std::vector<std::uint32_t> offsets(count), checks(count);
  for (std::size_t index = 0; index < count; ++index) {
    std::string record(record_header_size, '\0');
    record[0] = static_cast<char>(dos_names[index].size());
    put(record, 2, static_cast<std::uint16_t>(host_names[index].size()));
    record += dos_names[index];
    record += host_names[index];
    offsets[index] = static_cast<std::uint32_t>(records.size());
    checks[index] = fnv1a_32(record);
    records += record;
  }
  std::string data(count * 2 * array_entry_size, '\0');
  std::vector<std::size_t> order(count);
  std::vector<std::string> upper_host(count);
  for (std::size_t index = 0; index < count; ++index)
    upper_host[index] = ascii_upper_case(host_names[index]);
  for (int array = 0; array < 2; ++array) {
    const auto& keys = array == 0 ? std::span<const std::string>(dos_names)
                                  : std::span<const std::string>(upper_host);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t position = 0; position < count; ++position) {
      const std::size_t at =
          (static_cast<std::size_t>(array) * count + position) * array_entry_size;
      put(data, at, offsets[order[position]]);
      put(data, at + 4, checks[order[position]]);
    }
  }
  return data + records;
}

// A descriptor is the run's index only when it is an anonymous file of that name that
// no directory holds (a redirected file or a terminal under that number is not).
bool is_run_index(HostCalls& calls, int descriptor) {
  const HostResult<std::string> target =
      calls.read_link(("/proc/self/fd/" + std::to_string(descriptor)).c_str());
  if (!target || *target != std::string("/memfd:") + anonymous_file_name + " (deleted)")
    return false;
  const HostResult<struct stat> status = calls.descriptor_status(descriptor);
  return status && S_ISREG(status->st_mode) && status->st_nlink == 0;
}

}  // namespace

std::optional<NameIndex> NameIndex::from_environment(HostCalls& calls) {
  const char* value = std::getenv(name_index_variable);
  if (value == nullptr || *value == '\0' || std::strlen(value) > 9) return std::nullopt;
  int descriptor = 0;
  for (const char* digit = value; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return std::nullopt;
    descriptor = descriptor * 10 + (*digit - '0');
  }
  if (!is_run_index(calls, descriptor)) return std::nullopt;
  return NameIndex(descriptor, calls);
}

std::optional<NameIndex> NameIndex::start_for_run(HostCalls& calls) {
  const HostResult<int> descriptor = calls.create_anonymous_file(anonymous_file_name);
  if (!descriptor) return std::nullopt;
  const std::string image = encode_file_header(0, file_header_size);
  const HostResult<std::size_t> written =
      calls.write_file_at(*descriptor, image.data(), image.size(), 0);
  if (!written || *written != image.size() ||
      ::setenv(name_index_variable, std::to_string(*descriptor).c_str(), 1) != 0) {
    calls.close_file(*descriptor);
    return std::nullopt;
  }
  return NameIndex(*descriptor, calls);
}

const std::string* NameIndex::cached_table(std::string_view header_bytes, std::uint64_t data_offset,
                                           std::uint64_t data_size,
                                           std::uint32_t data_check) const {
  for (const auto& [header, data] : cache_) {
    if (header == header_bytes) return &data;
  }
  // A directory's older table goes; the oldest goes when the cache is full.
  std::erase_if(cache_, [&](const auto& entry) {
    return std::string_view(entry.first).substr(0, 16) == header_bytes.substr(0, 16);
  });
  if (cache_.size() >= most_tables) cache_.erase(cache_.begin());
  std::string data(static_cast<std::size_t>(data_size), '\0');
  const HostResult<std::size_t> read =
      calls_.read_file_at(descriptor_, data.data(), data.size(), data_offset);
  // Only data that is whole as its header describes it is kept.
  if (!read || *read != data.size() || fnv1a_32(data) != data_check) return nullptr;
  cache_.emplace_back(std::string(header_bytes), std::move(data));
  return &cache_.back().second;
}

IndexLookup NameIndex::look_up(const std::string& directory_path,
                               std::string_view component) const {
  const HostResult<struct stat> directory = calls_.status(directory_path.c_str());
  const HostResult<struct stat> file = calls_.descriptor_status(descriptor_);
  const HostResult<timespec> now = calls_.real_time();
  if (!directory || !file || !now || !S_ISDIR(directory->st_mode) ||
      !has_exact_times(calls_, directory_path, directory->st_dev))
    return {};
  const auto file_size = static_cast<std::uint64_t>(file->st_size);
  if (file_size < file_header_size || file_size > largest_index_bytes) return {};
  std::string head(
      std::min<std::uint64_t>(file_size, file_header_size + most_tables * table_header_size), '\0');
  const HostResult<std::size_t> count =
      calls_.read_file_at(descriptor_, head.data(), head.size(), 0);
  if (!count || *count != head.size()) return {};
  const std::optional<ImageTables> tables = decode_tables(head, file_size);
  if (!tables) return {};
  const TableHeader* table = nullptr;
  for (const TableHeader& candidate : tables->tables) {
    if (candidate.device != static_cast<std::uint64_t>(directory->st_dev) ||
        candidate.inode != static_cast<std::uint64_t>(directory->st_ino))
      continue;
    if (table != nullptr) return {};  // two tables of one directory: not ours
    table = &candidate;
  }
  if (table == nullptr || !current(*table, *directory, *now)) return {};

  // The table's data, read once for as long as its header stays exactly the same: a
  // table is never rewritten in place under the same header (a new scan has a new time),
  // and every record is checked all the same as it is used.
  const std::string_view header_bytes = std::string_view(head).substr(
      file_header_size +
          static_cast<std::size_t>(table - tables->tables.data()) * table_header_size,
      table_header_size);
  const std::string* data =
      cached_table(header_bytes, table->data_offset, table->data_size, table->data_check);
  if (data == nullptr) return {};
  // find_entry's rule: the one entry whose DOS name it is, or else the one entry whose
  // host name it is ignoring case.
  const TableReader reader(*table, *data);
  const std::string key = ascii_upper_case(component);
  for (int array = 0; array < 2; ++array) {
    const auto found = matching(reader, array, table->entry_count, key);
    if (!found) return {};
    if (found->empty()) continue;
    if (found->size() != 1) return {IndexAnswer::absent, {}};
    return {IndexAnswer::found, found->front()};
  }
  return {IndexAnswer::absent, {}};
}

void NameIndex::record(const std::string& directory_path, const timespec& scan_start,
                       const struct stat& after_scan, std::span<const std::string> host_names,
                       std::span<const std::string> dos_names) const {
  if (host_names.size() != dos_names.size() || host_names.size() > most_entries ||
      !has_exact_times(calls_, directory_path, after_scan.st_dev))
    return;
  for (std::size_t index = 0; index < host_names.size(); ++index) {
    if (host_names[index].empty() || host_names[index].size() > largest_host_name ||
        !is_valid_short_name(dos_names[index]))
      return;
  }
  // The tables kept: the others of a sound image, newest last, their data where they lie
  // in the old image (copied once, into the new image).
  std::vector<std::pair<TableHeader, std::string_view>> kept;
  std::string old;
  const HostResult<struct stat> file = calls_.descriptor_status(descriptor_);
  if (file && static_cast<std::uint64_t>(file->st_size) <= largest_index_bytes) {
    old.assign(static_cast<std::size_t>(file->st_size), '\0');
    const HostResult<std::size_t> count =
        calls_.read_file_at(descriptor_, old.data(), old.size(), 0);
    const auto image = count && *count == old.size()
                           ? decode_tables(old, static_cast<std::uint64_t>(file->st_size))
                           : std::nullopt;
    if (image) {
      for (const TableHeader& table : image->tables) {
        if (table.device == static_cast<std::uint64_t>(after_scan.st_dev) &&
            table.inode == static_cast<std::uint64_t>(after_scan.st_ino))
          continue;
        kept.emplace_back(table, std::string_view(old).substr(table.data_offset, table.data_size));
      }
    }
  }
  if (kept.size() >= most_tables) kept.erase(kept.begin(), kept.end() - (most_tables - 1));
  TableHeader table;
  table.device = static_cast<std::uint64_t>(after_scan.st_dev);
  table.inode = static_cast<std::uint64_t>(after_scan.st_ino);
  table.changed_s = after_scan.st_ctim.tv_sec;
  table.changed_ns = after_scan.st_ctim.tv_nsec;
  table.modified_s = after_scan.st_mtim.tv_sec;
  table.modified_ns = after_scan.st_mtim.tv_nsec;
  table.scan_s = scan_start.tv_sec;
  table.scan_ns = scan_start.tv_nsec;
  table.entry_count = static_cast<std::uint32_t>(host_names.size());
  const std::string new_data = encode_data(host_names, dos_names);
  table.data_check = fnv1a_32(new_data);
  kept.emplace_back(table, new_data);

  std::uint64_t offset = file_header_size + kept.size() * table_header_size;
  for (auto& [header, bytes] : kept) {
    header.data_offset = offset;
    header.data_size = bytes.size();
    offset += bytes.size();
  }
  if (offset > largest_index_bytes) return;
  std::string image = encode_file_header(static_cast<std::uint32_t>(kept.size()), offset);
  image.reserve(static_cast<std::size_t>(offset));
  for (const auto& [header, bytes] : kept) image += encode_header(header);
  for (const auto& [header, bytes] : kept) image += bytes;
  // Written whole and then cut to size; a reader that meets it half written finds the
  // sizes or the checks wrong and reads the directory instead.
  const HostResult<std::size_t> written =
      calls_.write_file_at(descriptor_, image.data(), image.size(), 0);
  if (!written || *written != image.size() || !calls_.truncate(descriptor_, image.size())) {
    calls_.truncate(descriptor_, 0);  // no half-written index stays behind
  }
}

const NameIndex* process_name_index() {
  static const std::optional<NameIndex> index = NameIndex::from_environment(host_calls());
  return index ? &*index : nullptr;
}

}  // namespace quillmark::platform
