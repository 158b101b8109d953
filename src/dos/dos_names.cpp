// The DOS name rules for host entries.
#include "dos/dos_names.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/ascii.h"
#include "core/fnv1a.h"

namespace quillmark::platform {

namespace {

constexpr std::string_view legal_punctuation = "!#$%&'()-@^_`{}~";
constexpr std::size_t base_length = 8;
constexpr std::size_t extension_length = 3;

// The alias form of one part of a host name, at most `length` characters.
std::string alias_part(std::string_view part, std::size_t length) {
  std::string result;
  for (const char raw : part) {
    if (result.size() == length) break;
    const auto character = static_cast<unsigned char>(raw);
    if (character == ' ' || character == '.') continue;
    if (character >= 0x80 && character < 0xC0) continue;  // a UTF-8 continuation byte
    const char upper = ascii_upper(raw);
    result += is_legal_name_character(static_cast<unsigned char>(upper)) ? upper : '_';
  }
  return result;
}

// A name split for wildcard matching: base and extension padded with blanks, as DOS keeps
// names in its directory entries.
using FieldName = std::array<char, base_length + extension_length>;

FieldName field_name(std::string_view name) {
  FieldName fields;
  fields.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), fields.begin());
    return fields;
  }
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  const auto fill = [&fields](std::string_view part, std::size_t start, std::size_t length) {
    for (std::size_t index = 0; index < length && index < part.size(); ++index) {
      if (part[index] == '*') {
        std::fill(fields.begin() + static_cast<std::ptrdiff_t>(start + index),
                  fields.begin() + static_cast<std::ptrdiff_t>(start + length), '?');
        return;
      }
      fields[start + index] = ascii_upper(part[index]);
    }
  };
  fill(base, 0, base_length);
  fill(extension, base_length, extension_length);
  return fields;
}

// An alias is "~", seven base-36 characters of the name's hash, and the extension: 36^7
// values, so that 100,000 similar names share one only about once in sixteen directories.
constexpr std::size_t alias_hash_characters = 7;
constexpr std::uint64_t alias_hash_values = 78364164096;  // 36^7

std::uint64_t alias_hash(std::string_view host_name) {
  return fnv1a_64(host_name) % alias_hash_values;
}

// The alias form of the last extension; a leading dot (a hidden name) belongs to the base,
// so ".profile" has none.
std::string alias_extension(std::string_view host_name) {
  const std::size_t last_dot = host_name.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0) return {};
  return alias_part(host_name.substr(last_dot + 1), extension_length);
}

std::string alias_with_hash(std::uint64_t hash, const std::string& extension) {
  constexpr std::string_view base36_digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string alias(1 + alias_hash_characters, '~');
  for (std::size_t index = alias.size(); index-- > 1;) {
    alias[index] = base36_digits[hash % 36];
    hash /= 36;
  }
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

// Each entry's own name, or its first alias when it has none, in the order given.
std::vector<std::string> dos_first_names(const DirectoryNames& host_names) {
  std::unordered_map<std::string, std::string_view> own_name_holders;
  for (const std::string_view name : host_names) {
    std::string upper = ascii_upper_case(name);
    if (!may_be_own_dos_name(upper)) continue;
    auto [holder, added] = own_name_holders.try_emplace(std::move(upper), name);
    if (!added && name < holder->second) holder->second = name;
  }
  std::vector<std::string> names;
  names.reserve(host_names.size());
  for (const std::string_view name : host_names) {
    std::string upper = ascii_upper_case(name);
    const auto holder = own_name_holders.find(upper);
    names.push_back(holder != own_name_holders.end() && holder->second == name ? std::move(upper)
                                                                               : short_alias(name));
  }
  return names;
}

// The entry's own name, the upper-case form of its host name, when that may be its DOS name
// (a valid 8.3 name that does not name a device).
std::optional<ShortName> own_short_name(std::string_view host_name) {
  if (host_name.size() > std::tuple_size_v<decltype(ShortName::characters)>) return std::nullopt;
  ShortName name;
  for (const char character : host_name) name.characters[name.length++] = ascii_upper(character);
  if (!may_be_own_dos_name(name.view())) return std::nullopt;
  return name;
}

bool comes_before(const ShortName& left, std::uint32_t left_place, const ShortName& right,
                  std::uint32_t right_place) {
  const int order = left.view().compare(right.view());
  return order != 0 ? order < 0 : left_place < right_place;
}

}  // namespace

bool is_legal_name_character(unsigned char character) {
  if (character >= 'A' && character <= 'Z') return true;
  if (character >= '0' && character <= '9') return true;
  return legal_punctuation.find(static_cast<char>(character)) != std::string_view::npos;
}

bool is_valid_short_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > base_length) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > extension_length))
    return false;
  const auto legal = [](char character) {
    return is_legal_name_character(static_cast<unsigned char>(character));
  };
  return std::all_of(base.begin(), base.end(), legal) &&
         std::all_of(extension.begin(), extension.end(), legal);
}

bool may_be_own_dos_name(std::string_view upper) {
  return is_valid_short_name(upper) && device_named(upper) == DosDevice::none;
}

std::string short_alias(std::string_view host_name) {
  return alias_with_hash(alias_hash(host_name), alias_extension(host_name));
}

ShortName ShortName::of(std::string_view name) {
  ShortName short_name;
  short_name.length =
      static_cast<std::uint8_t>(std::min(name.size(), short_name.characters.size()));
  std::copy_n(name.begin(), short_name.length, short_name.characters.begin());
  return short_name;
}

std::vector<std::uint32_t> byte_order_of(const DirectoryNames& host_names) {
  std::vector<std::uint32_t> order(host_names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t left, std::uint32_t right) {
    return host_names[left] < host_names[right];
  });
  return order;
}

std::vector<std::string> dos_names_for(const DirectoryNames& host_names) {
  const std::vector<ShortName> short_names = short_names_for(host_names, byte_order_of(host_names));
  std::vector<std::string> names;
  names.reserve(short_names.size());
  for (const ShortName& name : short_names) names.emplace_back(name.view());
  return names;
}

std::vector<ShortName> short_names_for(const DirectoryNames& host_names,
                                       std::span<const std::uint32_t> byte_order) {
  // Worked on by place in byte order: `names[byte_order[place]]` is the name of that place.
  const std::size_t count = byte_order.size();
  std::vector<ShortName> names(host_names.size());
  const auto name_at = [&](std::uint32_t place) -> ShortName& { return names[byte_order[place]]; };
  const auto host_at = [&](std::uint32_t place) { return host_names[byte_order[place]]; };
  const auto by_name = [&](std::uint32_t left, std::uint32_t right) {
    return comes_before(name_at(left), left, name_at(right), right);
  };

  // Own names first: an alias always gives way to an entry's own name, and of the entries
  // that share one, the one sorting first has it.
  std::vector<bool> own(count, false);
  std::vector<std::uint32_t> places;
  for (std::uint32_t place = 0; place < count; ++place) {
    if (const std::optional<ShortName> name = own_short_name(host_at(place))) {
      name_at(place) = *name;
      own[place] = true;
      places.push_back(place);
    }
  }
  std::sort(places.begin(), places.end(), by_name);
  for (std::size_t index = 1; index < places.size(); ++index) {
    if (name_at(places[index]) == name_at(places[index - 1])) own[places[index]] = false;
  }
  // Every other entry's first alias. Where no two names then meet, those are the names.
  for (std::uint32_t place = 0; place < count; ++place) {
    if (!own[place]) name_at(place) = ShortName::of(short_alias(host_at(place)));
  }
  places.resize(count);
  std::iota(places.begin(), places.end(), 0u);
  std::sort(places.begin(), places.end(), by_name);
  std::vector<bool> shared(count, false);
  bool any_shared = false;
  for (std::size_t index = 1; index < count; ++index) {
    if (!(name_at(places[index]) == name_at(places[index - 1]))) continue;
    shared[places[index]] = shared[places[index - 1]] = true;
    any_shared = true;
  }
  if (!any_shared) return names;

  // The aliases in byte order of the host names: each entry takes the first of its hash
  // and the values after it whose alias neither an own name nor an entry before it has.
  // `places` is sorted by first names; the few entries that moved on are kept aside.
  std::map<std::uint32_t, ShortName> moved;  // by place
  std::set<std::string, std::less<>> moved_names;
  const auto taken = [&](const ShortName& alias, std::uint32_t place) {
    if (moved_names.contains(alias.view())) return true;
    const auto holders = std::equal_range(
        places.begin(), places.end(), alias, [&](const auto& left, const auto& right) {
          if constexpr (std::is_same_v<std::decay_t<decltype(left)>, std::uint32_t>) {
            return name_at(left).view() < right.view();
          } else {
            return left.view() < name_at(right).view();
          }
        });
    return std::any_of(holders.first, holders.second, [&](std::uint32_t holder) {
      return own[holder] || (holder < place && !moved.contains(holder));
    });
  };
  for (std::uint32_t place = 0; place < count; ++place) {
    if (own[place]) continue;
    if (!shared[place] && !moved_names.contains(name_at(place).view())) continue;
    const std::uint64_t hash = alias_hash(host_at(place));
    const std::string extension = alias_extension(host_at(place));
    for (std::uint64_t step = 0;; ++step) {
      const ShortName alias =
          ShortName::of(alias_with_hash((hash + step) % alias_hash_values, extension));
      if (taken(alias, place)) continue;
      if (step > 0) {
        moved.emplace(place, alias);
        moved_names.emplace(alias.view());
      }
      break;
    }
  }
  for (const auto& [place, alias] : moved) name_at(place) = alias;
  return names;
}

std::optional<std::size_t> find_entry(const DirectoryNames& host_names,
                                      std::span<const std::string> dos_names,
                                      std::string_view component) {
  struct Matches {
    std::size_t count = 0;
    std::size_t index = 0;
  };
  const auto matches = [&](auto&& fits) {
    Matches found;
    for (std::size_t index = 0; index < host_names.size(); ++index) {
      if (!fits(index)) continue;
      ++found.count;
      found.index = index;
    }
    return found;
  };
  const std::string upper = ascii_upper_case(component);
  Matches found = matches([&](std::size_t index) { return dos_names[index] == upper; });
  if (found.count == 0) {
    found = matches(
        [&](std::size_t index) { return ascii_equal_ignoring_case(host_names[index], component); });
  }
  if (found.count != 1) return std::nullopt;
  return found.index;
}

std::string dos_name_among(const DirectoryNames& host_names, std::string_view host_name) {
  std::string upper = ascii_upper_case(host_name);
  // The own name goes to the entry that sorts first among those that share it.
  const auto loses_own_name = [&] {
    return std::any_of(host_names.begin(), host_names.end(), [&](std::string_view other) {
      return other < host_name && ascii_equal_ignoring_case(other, host_name);
    });
  };
  if (may_be_own_dos_name(upper) && !loses_own_name()) return upper;
  // When no two entries' first names meet, no entry's alias moves on, and the first alias
  // is the one; otherwise the whole directory's names decide.
  std::unordered_set<std::string> first_names;
  bool met = false;
  for (const std::string& name : dos_first_names(host_names))
    met |= !first_names.insert(name).second;
  if (!met) return short_alias(host_name);
  const std::vector<std::string> names = dos_names_for(host_names);
  for (std::size_t index = 0; index < host_names.size(); ++index) {
    if (host_names[index] == host_name) return names[index];
  }
  return short_alias(host_name);
}

std::optional<std::size_t> find_entry_by_host_names(const DirectoryNames& host_names,
                                                    std::string_view component) {
  // Only an alias holds "~": a component without one is some entry's own name or none's.
  if (component.find('~') != std::string_view::npos) {
    const std::vector<std::string> dos_names = dos_names_for(host_names);
    return find_entry(host_names, dos_names, component);
  }
  std::optional<std::size_t> first;  // bytewise first of the entries equal ignoring case
  std::size_t count = 0;
  for (std::size_t index = 0; index < host_names.size(); ++index) {
    if (!ascii_equal_ignoring_case(host_names[index], component)) continue;
    ++count;
    if (!first || host_names[index] < host_names[*first]) first = index;
  }
  // A valid 8.3 name is the own DOS name of the first of them; a long name must be one
  // entry's alone.
  if (first && may_be_own_dos_name(ascii_upper_case(component))) return first;
  if (count == 1) return first;
  return std::nullopt;
}

std::optional<std::string> matching_host_name(const DirectoryNames& host_names,
                                              std::string_view wanted) {
  std::optional<std::string> found;
  int count = 0;
  for (const std::string_view name : host_names) {
    if (name == wanted) return std::string(name);
    if (ascii_equal_ignoring_case(name, wanted)) {
      found = name;
      ++count;
    }
  }
  if (count != 1) return std::nullopt;
  return found;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool matches_pattern(std::string_view dos_name, std::string_view pattern) {
  const FieldName name_fields = field_name(dos_name);
  const FieldName pattern_fields = field_name(pattern);
  for (std::size_t index = 0; index < name_fields.size(); ++index) {
    if (pattern_fields[index] != '?' && pattern_fields[index] != name_fields[index]) return false;
  }
  return true;
}

std::optional<std::string> short_name_for_new_file(std::string_view component) {
  const std::string upper = ascii_upper_case(component);
  const std::size_t dot = upper.find('.');
  std::string name = upper.substr(0, std::min(dot, base_length));
  if (dot != std::string::npos) name.append(".").append(upper, dot + 1, extension_length);
  if (!is_valid_short_name(name)) return std::nullopt;
  return name;
}

DosDevice device_named(std::string_view component) {
  if (!component.empty() && component.back() == ':') component.remove_suffix(1);
  const std::string base = ascii_upper_case(component.substr(0, component.find('.')));
  if (base == "NUL") return DosDevice::null;
  if (base == "CON") return DosDevice::console;
  if (base == "AUX" || base == "PRN") return DosDevice::unsupported;
  if (base.size() == 4 && base[3] >= '1' &&
      ((base.starts_with("COM") && base[3] <= '4') || (base.starts_with("LPT") && base[3] <= '3')))
    return DosDevice::unsupported;
  return DosDevice::none;
}

}  // namespace quillmark::platform
