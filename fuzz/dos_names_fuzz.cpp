// Fuzzes the DOS names of a directory's host entries. The input is the directory: host
// names separated by "/" or NUL, the two bytes no host name can hold. Checks that every
// entry gets a valid 8.3 name of its own, that an alias depends on nothing but its host
// name, and that a lookup by an entry's DOS name finds that entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "dos/dos_names.h"
#include "fuzz_require.h"

namespace quillmark::fuzz {
namespace {

using namespace quillmark::platform;

/// The distinct host names of the input, in input order; "." and ".." are not entries.
std::vector<std::string> host_names_of(std::string_view input) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  while (!input.empty()) {
    const std::size_t end = input.find_first_of(std::string_view("/\0", 2));
    const std::string name(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (name.empty() || name == "." || name == "..") continue;
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

std::string lower_case(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return result;
}

void check_names(const std::vector<std::string>& hosts, const std::vector<std::string>& names) {
  require(names.size() == hosts.size(), "every entry gets one DOS name");
  // For each upper-case form, the bytewise first host name that has it.
  std::map<std::string, std::string> first_claims;
  for (const std::string& host : hosts) {
    auto [claim, added] = first_claims.try_emplace(ascii_upper_case(host), host);
    if (!added && host < claim->second) claim->second = host;
  }
  for (std::size_t index = 0; index < hosts.size(); ++index) {
    const std::string& name = names[index];
    const std::string own = ascii_upper_case(hosts[index]);
    require(is_valid_short_name(name), "a DOS name is a valid 8.3 name");
    require(is_valid_short_name(short_alias(hosts[index])), "an alias is a valid 8.3 name");
    require(name == own ||
                (name.front() == '~' && name.substr(8) == short_alias(hosts[index]).substr(8)),
            "a DOS name is the host name's own upper-case form or an alias with its extension");
    if (name == own && name != short_alias(hosts[index])) {
      require(first_claims.at(own) == hosts[index],
              "only the bytewise first of the host names that share an upper-case form has it");
    }
    if (may_be_own_dos_name(own) && first_claims.at(own) == hosts[index]) {
      require(name == own,
              "a valid 8.3 host name that names no device and that no earlier entry claims is "
              "its own name");
    }
    require(matches_pattern(name, "*.*"), "*.* matches every name");
    require(matches_pattern(name, name), "a name matches itself as a pattern");
    require(matches_pattern(lower_case(name), name), "matching ignores case");
    require(matches_pattern(name, "*") == (name.find('.') == std::string::npos),
            "* matches exactly the names without an extension");
  }
}

void check_lookups(const std::vector<std::string>& hosts, const std::vector<std::string>& names) {
  const std::set<std::string> distinct(names.begin(), names.end());
  require(distinct.size() == names.size(), "no two entries have one DOS name");
  for (std::size_t index = 0; index < names.size(); ++index) {
    require(find_entry(hosts, names, names[index]) == index,
            "an entry's DOS name finds that entry");
    require(find_entry(hosts, names, lower_case(names[index])) == index,
            "a lookup by DOS name ignores case");
  }
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  using namespace quillmark::platform;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> hosts = host_names_of(input);
  const std::vector<std::string> names = dos_names_for(hosts);
  check_names(hosts, names);
  check_lookups(hosts, names);

  // The same directory listed in the opposite order gives every entry the same name.
  const std::vector<std::string> reversed_hosts(hosts.rbegin(), hosts.rend());
  const std::vector<std::string> reversed_names = dos_names_for(reversed_hosts);
  require(std::equal(names.begin(), names.end(), reversed_names.rbegin(), reversed_names.rend()),
          "an entry's DOS name does not depend on the order of the listing");

  // The whole input as one component, as a user would type it: only crashes count here.
  static_cast<void>(find_entry(hosts, names, input));
  static_cast<void>(short_name_for_new_file(input));
  static_cast<void>(device_named(input));
  for (const std::string& name : names) static_cast<void>(matches_pattern(name, input));
  return 0;
}
