// Comparing the times a file's status holds.
#pragma once

#include <ctime>

namespace quillmark::platform {

/// Whether two times are the same to the nanosecond.
inline bool same_time(const timespec& left, const timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

}  // namespace quillmark::platform
