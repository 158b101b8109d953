// The FNV-1a hashes: tiny, fixed by their published definition, so every build and machine
// gives the same value (unlike std::hash). Failure addresses use the 32-bit one, DOS aliases
// the 64-bit one.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmark {

/// FNV-1a over `bytes` with the given width's offset basis and prime.
template <typename Word, Word offset_basis, Word prime>
constexpr Word fnv1a(std::string_view bytes) {
  Word hash = offset_basis;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= prime;
  }
  return hash;
}

constexpr std::uint32_t fnv1a_32(std::string_view bytes) {
  return fnv1a<std::uint32_t, 2166136261u, 16777619u>(bytes);
}

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  return fnv1a<std::uint64_t, 14695981039346656037u, 1099511628211u>(bytes);
}

}  // namespace quillmark
