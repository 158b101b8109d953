// The FNV-1a hashes: tiny, fixed by their published definition, so every build and machine
// gives the same value (unlike std::hash). Failure addresses use the 32-bit one, DOS aliases
// the 64-bit one.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmark {

constexpr std::uint32_t fnv1a_32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211u;
  }
  return hash;
}

}  // namespace quillmark
