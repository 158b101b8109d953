// A fuzz input read as a command line: its arguments are the pieces between NUL bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::fuzz {

inline std::vector<std::string> arguments_of(std::string_view input) {
  std::vector<std::string> arguments;
  if (input.empty()) return arguments;
  for (;;) {
    const std::size_t end = input.find('\0');
    arguments.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) return arguments;
    input.remove_prefix(end + 1);
  }
}

}  // namespace quillmark::fuzz
