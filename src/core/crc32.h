// The CRC-32 of ZIP and zlib (reflected polynomial 0xEDB88320): a check of bytes on disk
// that every torn or damaged record fails, so that reading one back never trusts garbage.
#pragma once

#include <cstdint>
#include <span>

namespace quillmark {

/// Continues the CRC-32 `crc` (0 to begin) over `bytes`: crc32(b, crc32(a)) is the CRC-32
/// of a followed by b.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace quillmark
