// Whether a program on a pseudo-terminal is waiting to read from it, seen from what the
// processes of its session are blocked in (the host's /proc). Best effort: where the host
// does not tell, the answer is no.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "host/host_calls.h"

namespace quillmark::platform {

/// What a process's stat file ("pid (name) state ppid pgrp session ...") says of it.
struct ProcessStatus {
  char state = 0;  // 'S' while it sleeps in a call that can be interrupted
  long session = 0;
  friend bool operator==(const ProcessStatus&, const ProcessStatus&) = default;
};

/// Reads a process's stat file. The name may hold anything, blanks and parentheses
/// included, so the fields are counted from its last ")". Nothing when the text does not
/// reach the session field.
std::optional<ProcessStatus> parse_process_status(std::string_view stat);

/// What a process's syscall file ("number first-argument ... " with the arguments in hex,
/// "-1 ..." or "running" when it is in no call) says it is blocked in.
struct BlockedCall {
  long number = 0;
  /// The first argument when it is a descriptor number, else -1.
  int first_descriptor = -1;
  friend bool operator==(const BlockedCall&, const BlockedCall&) = default;
};

/// Reads a process's syscall file; nothing when it names no call.
std::optional<BlockedCall> parse_blocked_call(std::string_view syscall);

/// True when a process of session `session` is blocked reading the terminal device
/// `terminal`: in read, readv or pread on it, or in poll or select with it as its
/// standard input.
bool session_reads_terminal(pid_t session, dev_t terminal, HostCalls& calls);

}  // namespace quillmark::platform
