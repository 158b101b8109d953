// Whether a program on a pseudo-terminal is waiting to read from it, seen from what the
// processes of its session are blocked in (the host's /proc). Best effort: where the host
// does not tell, the answer is no.
#pragma once

#include <sys/types.h>

namespace quillmark::platform {

/// True when a process of session `session` is blocked reading the terminal device
/// `terminal`: in read, readv or pread on it, or in poll or select with it as its
/// standard input.
bool session_reads_terminal(pid_t session, dev_t terminal);

}  // namespace quillmark::platform
