// A run's index of the directories it has read: their name tables (host names and DOS
// names) in an anonymous file that the program creates at start and its children inherit,
// so that looking one name up in a directory of thousands does not read it again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_calls.h"

namespace quillmark::platform {

/// The environment variable that names the index's descriptor for the children.
inline constexpr const char* name_index_variable = "QUILLMARK_NAME_INDEX";

/// What the index says about a name in a directory.
enum class IndexAnswer : std::uint8_t {
  unknown,  // no current table for that directory: read it
  found,    // the entry's host name is given
  absent,   // no entry, or more than one, has that name
};

struct IndexLookup {
  IndexAnswer answer = IndexAnswer::unknown;
  std::string host_name;
};

/// The index, read and written through one descriptor. Everything read from it is
/// untrusted: a table is used only when it is well formed, every record it touches checks
/// out, and the directory is provably as it was when the table was made: the same device
/// and inode, a local file system whose times are exact, change and modification times
/// equal to those recorded, and both older than the scan by more than the file system's
/// timestamp granularity (so no change in the same tick as the scan can hide).
class NameIndex {
 public:
  NameIndex(int descriptor, HostCalls& calls) : descriptor_(descriptor), calls_(calls) {}

  /// The index named by the environment, if it names a descriptor that is one of ours.
  static std::optional<NameIndex> from_environment(HostCalls& calls);
  /// A new, empty index for a run, named in this process's environment so that the
  /// children started from now on get it. Nothing when the host cannot make one.
  static std::optional<NameIndex> start_for_run(HostCalls& calls);

  int descriptor() const { return descriptor_; }

  /// The entry that a typed component names in the directory at `directory_path`, by the
  /// rule of find_entry, when a current table of that directory is held.
  IndexLookup look_up(const std::string& directory_path, std::string_view component) const;

  /// Keeps the table of the directory at `directory_path` read at `scan_start`, whose
  /// status `after_scan` was taken once the names were read, replacing any earlier one.
  /// Does nothing for a file system whose times cannot be trusted.
  void record(const std::string& directory_path, const timespec& scan_start,
              const struct stat& after_scan, std::span<const std::string> host_names,
              std::span<const std::string> dos_names) const;

 private:
  int descriptor_;
  HostCalls& calls_;
  // The data of the tables lookups used, by their headers as the index held them.
  const std::string* cached_table(std::string_view header_bytes, std::uint64_t data_offset,
                                  std::uint64_t data_size, std::uint32_t data_check) const;
  mutable std::vector<std::pair<std::string, std::string>> cache_;
};

/// The run's index for this process: the one named in the environment, looked up once.
/// Nothing outside a run.
const NameIndex* process_name_index();

}  // namespace quillmark::platform
