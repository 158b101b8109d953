// UTF-8 as terminals send it and as host text files hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::platform {

/// How many bytes the UTF-8 sequence that starts with `lead` has: 1 to 4, or 0 for a
/// byte that cannot start one.
int utf8_sequence_length(std::uint8_t lead);

/// The code point of a complete sequence of utf8_sequence_length bytes; nothing when
/// the bytes are not well-formed (overlong, surrogate, bad continuation).
std::optional<char32_t> utf8_decoded(std::string_view bytes);

/// The code point as UTF-8.
std::string utf8_encoded(char32_t code_point);

/// The code point of a text that holds exactly one.
std::optional<char32_t> single_code_point(std::string_view text);

/// Outside bytes as they may be put on one line of a terminal: the well-formed UTF-8
/// characters that are not controls as they are, and every control (C0, DEL and C1) and
/// every byte of an ill-formed sequence as "?", so that no name can break the line or
/// start an escape sequence.
std::string printable_text(std::string_view bytes);

}  // namespace quillmark::platform
