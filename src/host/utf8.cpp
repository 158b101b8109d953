// UTF-8 decoding and encoding.
#include "host/utf8.h"

namespace quillmark::platform {

// Converts between UTF-8 bytes and code points and makes text fit to show. The lead byte alone
// gives a sequence's length, with 0 for a byte that cannot begin one, such as 0x80 or 0xC0.
// utf8_decoded checks the rest and takes exactly one whole sequence, so printable_text cuts the
// text into such pieces before calling it.
int utf8_sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> utf8_decoded(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const int length = utf8_sequence_length(lead);
  if (length == 0 || static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
  if (length == 1) return lead;
  // The mask keeps the lead byte's payload, and each later byte adds six bits: E2 82 AC gives 2,
  // then 0x82, then 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte & 0x3F);
  }
  // Indexed by length, this rejects codes written longer than needed: E0 80 80 decodes to 0, below
  // the 0x800 that three bytes require.
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF) return std::nullopt;
  if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
  return code;
}

std::string utf8_encoded(char32_t code) {
  std::string text;
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // For example, 0x1F600 becomes F0 9F 98 80.
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

std::optional<char32_t> single_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const int length = utf8_sequence_length(static_cast<std::uint8_t>(text[0]));
  if (length == 0 || static_cast<std::size_t>(length) != text.size()) return std::nullopt;
  return utf8_decoded(text);
}

std::string printable_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto length =
        static_cast<std::size_t>(utf8_sequence_length(static_cast<std::uint8_t>(bytes[at])));
    // A sequence cut off by the end of the text is ill-formed: a final E2 82 gives two question
    // marks.
    const std::optional<char32_t> code = length > 0 && length <= bytes.size() - at
                                             ? utf8_decoded(bytes.substr(at, length))
                                             : std::nullopt;
    if (!code) {
      text += '?';  // one for each byte of an ill-formed sequence
      ++at;
      continue;
    }
    // A control character gives one question mark however many bytes it takes: C2 85 decodes to
    // 0x85 and both bytes are passed over together.
    const bool control = *code < 0x20 || (*code >= 0x7F && *code < 0xA0);
    if (control) {
      text += '?';
    } else {
      text.append(bytes.substr(at, length));
    }
    at += length;
  }
  return text;
}

}  // namespace quillmark::platform
