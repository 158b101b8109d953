// Pauses of whole seconds, as the job's flow takes them: a key going down cuts one short.
#pragma once

#include <cstdint>

namespace quillmark::console {

class Pauses {
 public:
  virtual ~Pauses() = default;
  /// Waits `seconds`, or until a key goes down; the key stays where it went.
  virtual void pause_seconds(std::int32_t seconds) = 0;
};

}  // namespace quillmark::console
