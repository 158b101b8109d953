// Truth values as the program's services return them: all bits set for true, 0 for false.
#pragma once

#include <cstdint>

namespace quillmark {

/// A truth value: `flag_true` (-1) or `flag_false` (0). Tests as true or false in C++ too.
using Flag = std::int16_t;
inline constexpr Flag flag_true = -1;
inline constexpr Flag flag_false = 0;

inline constexpr Flag to_flag(bool value) {
  return value ? flag_true : flag_false;
}

}  // namespace quillmark
