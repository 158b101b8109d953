// Words and environment strings as the NULL-ended arrays that exec and posix_spawn take;
// the arrays point into the strings, which must outlive them.
#pragma once

#include <string>
#include <vector>

namespace quillmark::testing {

inline std::vector<char*> argument_vector(std::vector<std::string>& words) {
  std::vector<char*> vector;
  for (std::string& word : words) vector.push_back(word.data());
  vector.push_back(nullptr);
  return vector;
}

}  // namespace quillmark::testing
