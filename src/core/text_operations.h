// The operations on texts that the job and the screens use on directory names, listing
// lines and counters. Each returns a new text and leaves its arguments unchanged.
#pragma once

#include <initializer_list>
#include <source_location>

#include "core/flag.h"
#include "core/text.h"

namespace quillmark {

/// Letters a to z made A to Z; every other byte, those from 80h up too, unchanged.
Text upper_case(const Text& text, std::source_location site = std::source_location::current());

/// Without its leading blanks (20h only; a tab is not a blank here).
Text trim_leading(const Text& text, std::source_location site = std::source_location::current());

/// Without its trailing blanks (20h only).
Text trim_trailing(const Text& text, std::source_location site = std::source_location::current());

/// The first `count` characters, all of them when `count` is at least the length. A negative
/// count fails with "Illegal function call".
Text left_part(const Text& text, int count,
               std::source_location site = std::source_location::current());

/// The last `count` characters, by the rules of `left_part`.
Text right_part(const Text& text, int count,
                std::source_location site = std::source_location::current());

/// True when both have the same length and bytes; letter case matters.
Flag same_text(const Text& left, const Text& right);

/// `left` followed by `right`; past the length limit it fails with "Illegal function call".
Text join_text(const Text& left, const Text& right,
               std::source_location site = std::source_location::current());

/// One piece of join_texts: a text taken by reference, so that a text made for the call
/// is not copied (nor charged again).
struct TextPiece {
  TextPiece(const Text& piece) : text(piece) {}  // implicit: a braced list of texts converts
  const Text& text;
};

/// The pieces one after the other, joined as a chain of join_text calls from the left
/// would join them: each step's text is made (and charged to the store) and kept until the
/// whole is made, so it fails at the same limits, with the same failure, as that chain.
Text join_texts(std::initializer_list<TextPiece> pieces,
                std::source_location site = std::source_location::current());

}  // namespace quillmark
