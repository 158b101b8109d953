// The exit statuses the program hands back to whoever started it, so that a script can
// tell a finished job from a failed or interrupted one.
#pragma once

namespace quillmark::exit_status {

/// The job's normal end, F10 included, with every archive it reached changed; also --help
/// and --version.
inline constexpr int success = 0;
/// A failure report, or a program that could not start.
inline constexpr int failure = 1;
/// A usage error, or a terminal too small for the screen.
inline constexpr int usage = 2;
/// The job ran to its end (or to F10) but left an archive it reached unchanged, or could
/// not work on a directory it was given; standard error says which.
inline constexpr int work_left_undone = 3;
/// The break ending ("*Break*"): 128 + SIGINT, as shells report an interrupted program.
inline constexpr int interrupted = 130;

}  // namespace quillmark::exit_status
