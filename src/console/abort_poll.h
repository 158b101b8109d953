// The abort key as the job's flow sees it: armed once at set-up, then polled at every step
// boundary, where a caught F10 sends the job to its finish sequence.
#pragma once

namespace quillmark::console {

class AbortPoll {
 public:
  virtual ~AbortPoll() = default;
  /// Makes F10 the abort key: from now on a press is caught and never reaches the buffer.
  virtual void arm_abort_key() = 0;
  /// A step boundary: returns at once unless a key was caught; carries out a pause-key
  /// stop, and throws AbortDiversion once when the abort key was caught.
  virtual void poll_abort_key() = 0;
};

}  // namespace quillmark::console
