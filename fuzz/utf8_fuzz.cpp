// Fuzzes the UTF-8 decoding of what terminals send and host files hold; the input is the
// bytes. Checks that a sequence decodes exactly when it is well-formed by the table of
// well-formed byte sequences, that a decoded sequence encodes back to its bytes and a code
// point encodes to a sequence that decodes back, and that the printable form of any bytes
// is well-formed UTF-8 without a control that keeps what is printable as it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "host/utf8.h"

namespace quillmark::fuzz {
namespace {

using platform::utf8_decoded;
using platform::utf8_encoded;
using platform::utf8_sequence_length;

/// The bytes allowed after the lead byte of a well-formed sequence, as the standard's table
/// of them gives: the second byte's range depends on the lead, the others are 80 to BF.
bool well_formed_sequence(std::string_view bytes) {
  if (bytes.empty()) return false;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  std::size_t length = 0;
  if (lead <= 0x7F) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    second_low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3;
    second_high = 0x9F;
  } else if (lead == 0xF0) {
    length = 4;
    second_low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    second_high = 0x8F;
  } else {
    return false;
  }
  if (bytes.size() != length) return false;
  for (std::size_t index = 1; index < length; ++index) {
    const auto byte = static_cast<std::uint8_t>(bytes[index]);
    const std::uint8_t low = index == 1 ? second_low : 0x80;
    const std::uint8_t high = index == 1 ? second_high : 0xBF;
    if (byte < low || byte > high) return false;
  }
  return true;
}

bool is_control(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

void check_sequence(std::string_view bytes) {
  const std::optional<char32_t> code = utf8_decoded(bytes);
  require(code.has_value() == well_formed_sequence(bytes),
          "a sequence decodes exactly when it is well-formed");
  require(platform::single_code_point(bytes) == code,
          "one code point's text is that code point's sequence");
  if (!code) return;
  require(utf8_encoded(*code) == bytes, "a decoded sequence encodes back to its bytes");
  require(static_cast<std::size_t>(utf8_sequence_length(static_cast<std::uint8_t>(bytes[0]))) ==
              bytes.size(),
          "the lead byte gives the length of a well-formed sequence");
}

void check_code_point(char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  const std::string bytes = utf8_encoded(code);
  require(well_formed_sequence(bytes), "a scalar value encodes to a well-formed sequence");
  require(utf8_decoded(bytes) == code, "an encoded scalar value decodes back");
}

/// Splits printable text into its sequences: every one well-formed and no control.
void check_printable(std::string_view input) {
  const std::string printable = platform::printable_text(input);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < printable.size(); ++characters) {
    const auto length =
        static_cast<std::size_t>(utf8_sequence_length(static_cast<std::uint8_t>(printable[at])));
    require(length > 0 && length <= printable.size() - at,
            "printable text is whole UTF-8 sequences");
    const std::string_view sequence = std::string_view(printable).substr(at, length);
    require(well_formed_sequence(sequence), "printable text is well-formed UTF-8");
    require(!is_control(*utf8_decoded(sequence)), "printable text holds no control");
    at += length;
  }
  require(characters <= input.size(), "printable text has no more characters than the bytes");
  require(platform::printable_text(printable) == printable, "printable text stays as it is");
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t length = 1; length <= 4 && length <= input.size(); ++length)
    check_sequence(input.substr(0, length));
  if (size >= 3) {
    check_code_point(static_cast<char32_t>(data[0] | (data[1] << 8) | ((data[2] & 0x1F) << 16)));
  }

  // The whole input as a stream of sequences: a well-formed one is kept by the printable
  // form unless it is a control, so well-formed text without controls is kept whole.
  bool printable_already = true;
  for (std::size_t at = 0; at < input.size();) {
    const auto length =
        static_cast<std::size_t>(utf8_sequence_length(static_cast<std::uint8_t>(input[at])));
    const std::string_view sequence = input.substr(at, length == 0 ? 1 : length);
    const std::optional<char32_t> code = utf8_decoded(sequence);
    if (!code || is_control(*code)) printable_already = false;
    at += sequence.size();
  }
  check_printable(input);
  if (printable_already) {
    require(quillmark::platform::printable_text(input) == input,
            "well-formed text without controls is printable as it is");
  }
  return 0;
}
