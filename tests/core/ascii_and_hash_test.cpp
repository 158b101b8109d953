// The helpers every layer shares: ASCII case folding, the FNV-1a hash and the CRC-32.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/crc32.h"
#include "core/fnv1a.h"

namespace quillmark {
namespace {

TEST(Fnv1a, PublishedTestVectors) {
  // The hash names aliases that users see and type: it must never change between builds.
  EXPECT_EQ(fnv1a_32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a_32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a_32("foobar"), 0xbf9cf968u);
  static_assert(fnv1a_32("a") == 0xe40c292cu, "usable at compile time");
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325u);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8u);
}

TEST(Crc32, PublishedCheckValueAndContinuation) {
  // Journals written by one build are read by the next: the value must never change.
  const std::string check = "123456789";
  const auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_EQ(crc32(bytes("")), 0u);
  EXPECT_EQ(crc32(bytes(check)), 0xCBF43926u);
  EXPECT_EQ(crc32(bytes("6789"), crc32(bytes("12345"))), 0xCBF43926u);
}

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  // Bytes from 80h are code page 437 or UTF-8, never letters to fold, in any locale.
  const std::string every_byte = [] {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    return bytes;
  }();
  const std::string upper = ascii_upper_case(every_byte);
  for (int value = 0; value < 256; ++value) {
    const bool lower_letter = value >= 'a' && value <= 'z';
    EXPECT_EQ(static_cast<unsigned char>(upper[value]), lower_letter ? value - 32 : value) << value;
    const bool upper_letter = value >= 'A' && value <= 'Z';
    EXPECT_EQ(static_cast<unsigned char>(ascii_lower(static_cast<char>(value))),
              upper_letter ? value + 32 : value)
        << value;
  }
}

TEST(Ascii, EqualIgnoringCase) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  const Case cases[] = {
      {"command.com", "COMMAND.COM", true},
      {"Dir", "dIR", true},
      {"", "", true},
      {"ab", "abc", false},
      {"\xE9", "\xC9", false},
      {"a[", "A{", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_equal_ignoring_case(c.left, c.right), c.equal) << c.left << " " << c.right;
  }
}

}  // namespace
}  // namespace quillmark
