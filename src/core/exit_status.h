// The exit statuses the program hands back to whoever started it, so that a script can
// tell a finished job from a failed or interrupted one.
#pragma once

namespace quillmark::exit_status {

/// The job's normal end, F10 included; also --help and --version.
inline constexpr int success = 0;
/// A failure report, or a program that could not start.
inline constexpr int failure = 1;
/// A usage error, or a terminal too small for the screen.
inline constexpr int usage = 2;
/// The break ending ("*Break*"): 128 + SIGINT, as shells report an interrupted program.
inline constexpr int interrupted = 130;

}  // namespace quillmark::exit_status
