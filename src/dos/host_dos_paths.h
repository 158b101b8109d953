// How a DOS path reaches a host entry: drive C: is the host's root, a relative path starts
// at the working directory, and each component is looked up among its directory's entries
// by DOS name or by host name ignoring case. Directories are read for every lookup unless
// this process holds a table of them that is provably current.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/directory_tables.h"
#include "dos/dos_files.h"
#include "dos/dos_names.h"
#include "host/host_calls.h"

namespace quillmark::platform {

/// A path resolved as far as the host has it: the directory that holds its last component
/// (host names from the root), that component as typed (empty when the path names the
/// directory itself), and the host entry or device it names.
struct HostResolution {
  std::vector<std::string> directory;
  std::string last;
  std::optional<std::string> host_name;  // nothing: no entry of that name
  DosDevice device = DosDevice::none;
};

/// The host path of components from the root ("/" for none).
std::string host_path_of(const std::vector<std::string>& components);
/// The host path of an entry in a directory.
std::string child_path(const std::vector<std::string>& directory, std::string_view name);

/// Resolves DOS paths on the host through the host calls.
class HostDosPaths {
 public:
  /// `tables`: consulted before a directory is read, and given the table of every
  /// directory read.
  HostDosPaths(HostCalls& calls, DirectoryTables& tables) : calls_(calls), tables_(tables) {}

  /// Walks the directories of a path. A missing or non-directory component on the way is
  /// `path_not_found`; another drive than C: is `invalid_drive`.
  DosResult<HostResolution> resolve(std::string_view path) const;
  /// The working directory as host names from the root.
  DosResult<std::vector<std::string>> working_directory() const;
  /// The directory read as it is now, sorted and with its DOS names; kept as its table
  /// when it can be trusted.
  DosResult<std::shared_ptr<const DirectoryListing>> list(
      const std::vector<std::string>& directory) const;
  /// The host names of a directory's entries alone, unsorted: enough to look one name up.
  DosResult<DirectoryNames> host_names(const std::vector<std::string>& directory) const;
  /// The host name of the entry that a typed component names in a directory.
  DosResult<std::string> look_up(const std::vector<std::string>& directory,
                                 std::string_view component,
                                 const struct stat* directory_status = nullptr) const;
  /// The entry of the host directory at `host_directory` that stands for `wanted` by the
  /// rule of matching_host_name: from its table when that is current, else read.
  DosResult<std::string> host_entry(const std::string& host_directory,
                                    std::string_view wanted) const;
  /// "C:\HOME\ME" for the host directory /home/me, in the entries' DOS names.
  std::string dos_path_of(const std::vector<std::string>& components) const;

 private:
  /// A directory as read: its listing when one was made (then `names` is empty), else its
  /// names alone.
  struct Read {
    DirectoryNames names;
    std::shared_ptr<const DirectoryListing> listing;
  };
  enum class ListingWanted : std::uint8_t { always, when_kept };
  /// Reads the directory at host path `path`. Its listing is made when it can be kept as
  /// the directory's table (and is then kept), and otherwise only when `always` asks.
  DosResult<Read> read(const std::string& path, ListingWanted wanted) const;

  HostCalls& calls_;
  DirectoryTables& tables_;
};

}  // namespace quillmark::platform
