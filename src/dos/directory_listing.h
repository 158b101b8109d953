// A directory's entries as read at one moment: their host names in one block, in byte
// order, each with its DOS name, found by either through sorted indexes. It holds no text
// per entry, so a directory of 100,000 entries costs the bytes of its names and about 30
// bytes for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "host/directory_names.h"

namespace quillmark::platform {

/// The entries of one directory, each at its place in byte order of the host names.
class DirectoryListing {
 public:
  /// Sorts the names and works out every DOS name (dos_names_for's rule).
  explicit DirectoryListing(DirectoryNames host_names);

  std::size_t size() const { return byte_order_.size(); }
  std::string_view host_name(std::size_t place) const { return host_names_[byte_order_[place]]; }
  std::string_view dos_name(std::size_t place) const {
    return dos_names_[byte_order_[place]].view();
  }

  /// The host name of the entry that a typed component names, by find_entry's rule: the
  /// one whose DOS name it is, or else the one whose host name it is ignoring case;
  /// nothing when none or several fit.
  std::optional<std::string_view> find(std::string_view component) const;
  /// The host name of the entry that stands for `wanted` by matching_host_name's rule: the
  /// one spelled exactly so, or else the only one equal to it ignoring case.
  std::optional<std::string_view> find_host_name(std::string_view wanted) const;

 private:
  /// The entries (by number) whose host name is `wanted` ignoring case, in by_upper_host_.
  std::pair<const std::uint32_t*, const std::uint32_t*> same_ignoring_case(
      std::string_view wanted) const;

  DirectoryNames host_names_;
  std::vector<std::uint32_t> byte_order_;     // entry numbers by place
  std::vector<ShortName> dos_names_;          // by entry number
  std::vector<std::uint32_t> by_dos_name_;    // entry numbers sorted by DOS name
  std::vector<std::uint32_t> by_upper_host_;  // and by host name ignoring case
};

}  // namespace quillmark::platform
