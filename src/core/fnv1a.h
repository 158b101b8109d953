// The 32-bit FNV-1a hash: tiny, fixed by its published definition, so every build and
// machine gives the same value (unlike std::hash). DOS aliases and failure addresses use it.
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

}  // namespace quillmark
