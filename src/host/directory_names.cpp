// Directory names in one block.
#include "host/directory_names.h"

namespace quillmark::platform {

// Packs names end to end in one string and notes where each ends, so a name starts where the one
// before it stopped.
DirectoryNames::DirectoryNames(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) add(name);
}

DirectoryNames::DirectoryNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) add(name);
}

bool DirectoryNames::add(std::string_view name) {
  // Subtracting cannot wrap, since bytes_ never grows beyond most_bytes.
  if (name.size() > most_bytes - bytes_.size()) return false;
  bytes_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  return true;
}

}  // namespace quillmark::platform
