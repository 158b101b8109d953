// The archiver as a whole: its arguments and standard input in, one line and an exit status
// out. Its own program, the test variants and QUILLMARK, which runs it in its own process,
// give it the standard handles, host calls and DOS file services they have.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dos/host_dos_files.h"
#include "host/byte_stream.h"
#include "host/host_calls.h"
#include "host/interrupt_check.h"

namespace quillmark::archiver {

/// Exit statuses: the comment replaced, refused with the file unchanged, or a change begun
/// that could not be completed or undone.
inline constexpr int replaced_status = 0;
inline constexpr int refused_status = 1;
inline constexpr int failed_status = 2;

/// What became of the archive, for a caller in the same process that accounts for it.
struct ArchiverOutcome {
  int status = refused_status;
  /// Why not, in plain words without the archive's name ("not a ZIP archive"); empty when
  /// the comment was replaced.
  std::string reason;
  /// Bytes after the archive's old end that were dropped with its old comment.
  std::uint64_t dropped_bytes = 0;
};

/// How the archiver reads its standard input: on from where the descriptor stands, as a
/// program's standard input is read; or from the start of a regular file that its caller
/// holds open from one command to the next, which is left where it stands.
enum class InputReading : std::uint8_t { onward, from_start };

/// What the archiver reads, writes and heeds.
struct ArchiverHandles {
  int input;                   // standard input: the comment
  platform::ByteSink& output;  // standard output: the one line that says why not
  // Asked before the archive is changed; none where only a signal ends the archiver.
  const platform::InterruptCheck* interrupt = nullptr;
  // Given what became of the archive, where a caller wants it.
  ArchiverOutcome* outcome = nullptr;
  InputReading input_reading = InputReading::onward;
  /// A dry run: every check, the lock not awaited, and nothing written; the exit status
  /// and outcome are those the replacement would have (`replaced_status` when it would go
  /// ahead).
  bool check_only = false;
};

/// Carries out `pkzip -k -z ARCHIVE <comment` for the arguments after the program name,
/// reading the comment from the input and saying why not in one line on the output; the
/// exit status.
int run_archiver(std::span<const std::string> arguments, const ArchiverHandles& handles,
                 platform::HostCalls& calls, const platform::HostDosFiles& files);

/// The archiver as a program of its own: standard input and output, DOS file services of
/// its own. Past a file size limit a write fails with EFBIG and is undone, instead of the
/// signal ending the process.
int run_archiver_program(std::span<const std::string> arguments, platform::HostCalls& calls);

}  // namespace quillmark::archiver
