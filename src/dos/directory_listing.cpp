// A directory's entries, sorted and named once, then searched.
#include "dos/directory_listing.h"

#include <algorithm>
#include <type_traits>

#include "core/ascii.h"

namespace quillmark::platform {

// The sorted vectors hold positions into `host_names_`, and `dos_names_` is indexed by the same
// positions, so one number leads to both names of an entry. The helpers read the member
// `host_names_`, as the parameter has been moved from.
DirectoryListing::DirectoryListing(DirectoryNames host_names)
    : host_names_(std::move(host_names)),
      byte_order_(byte_order_of(host_names_)),
      dos_names_(short_names_for(host_names_, byte_order_)) {
  // The indexes start from byte order, so entries that compare equal stay in it.
  by_dos_name_ = byte_order_;
  std::stable_sort(by_dos_name_.begin(), by_dos_name_.end(),
                   [&](std::uint32_t left, std::uint32_t right) {
                     return dos_names_[left].view() < dos_names_[right].view();
                   });
  by_upper_host_ = byte_order_;
  // Ordered by the same comparison that `same_ignoring_case` searches with; if the two differed,
  // the binary search would miss entries.
  std::stable_sort(by_upper_host_.begin(), by_upper_host_.end(),
                   [&](std::uint32_t left, std::uint32_t right) {
                     return ascii_compare_ignoring_case(host_names_[left], host_names_[right]) < 0;
                   });
}

std::pair<const std::uint32_t*, const std::uint32_t*> DirectoryListing::same_ignoring_case(
    std::string_view wanted) const {
  // `equal_range` calls the comparison both ways round, so the type of `left` tells which side is
  // a position to look up and which is the wanted text.
  return std::equal_range(
      by_upper_host_.data(), by_upper_host_.data() + by_upper_host_.size(), wanted,
      [&](const auto& left, const auto& right) {
        if constexpr (std::is_same_v<std::decay_t<decltype(left)>, std::uint32_t>) {
          return ascii_compare_ignoring_case(host_names_[left], right) < 0;
        } else {
          return ascii_compare_ignoring_case(left, host_names_[right]) < 0;
        }
      });
}

std::optional<std::string_view> DirectoryListing::find(std::string_view component) const {
  // DOS names are compared byte for byte below, so the case is folded here first.
  const std::string upper = ascii_upper_case(component);
  const auto by_dos_name = std::equal_range(
      by_dos_name_.data(), by_dos_name_.data() + by_dos_name_.size(), std::string_view(upper),
      [&](const auto& left, const auto& right) {
        if constexpr (std::is_same_v<std::decay_t<decltype(left)>, std::uint32_t>) {
          return dos_names_[left].view() < right;
        } else {
          return left < dos_names_[right].view();
        }
      });
  auto found = by_dos_name;
  // Host names are tried only when no DOS name matches, so a DOS name wins over another entry's
  // host name.
  if (found.first == found.second) found = same_ignoring_case(component);
  // Several matches are ambiguous and give nothing, just as none does.
  if (found.second - found.first != 1) return std::nullopt;
  return host_names_[*found.first];
}

std::optional<std::string_view> DirectoryListing::find_host_name(std::string_view wanted) const {
  const auto same = same_ignoring_case(wanted);
  // An exact spelling wins among names differing only in case: with "Readme" and "README" present,
  // "README" finds itself but "readme" finds nothing. With "Readme" alone, "readme" finds it.
  for (auto entry = same.first; entry != same.second; ++entry) {
    if (host_names_[*entry] == wanted) return host_names_[*entry];
  }
  if (same.second - same.first != 1) return std::nullopt;
  return host_names_[*same.first];
}

}  // namespace quillmark::platform
