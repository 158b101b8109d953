// A single-precision value written as the program shows numbers: a sign position, then at
// most seven significant digits in plain or exponent form.
#pragma once

#include <source_location>
#include <string>

#include "core/text.h"

namespace quillmark {

/// The digits of `value` as `number_text` writes them, as a plain string: " 0", " 7",
/// "-3", " .5", " 1E+07", " 1.234568E+07". A value that is not finite fails with
/// "Illegal function call".
std::string number_digits(float value, std::source_location site = std::source_location::current());

/// `number_digits` as a text.
Text number_text(float value, std::source_location site = std::source_location::current());

}  // namespace quillmark
