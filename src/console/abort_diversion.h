// The abort key's diversion: thrown by poll_abort_key when F10 was caught, and caught only
// at the job's top level, which then runs the finish sequence.
#pragma once

namespace quillmark::console {

/// Deliberately not a std::exception, so that no handler for ordinary errors can swallow it.
struct AbortDiversion {};

}  // namespace quillmark::console
