// The three ways the program ends (normal end, failure report, break ending) and the
// checks before its first step. Each ending closes the files, may wait for a key, gives
// back what start-up took over and yields its exit status (core/exit_status.h).
#pragma once

#include <optional>

#include "core/failure.h"
#include "host/byte_stream.h"
#include "host/console_flags.h"
#include "host/program_info.h"

namespace quillmark::console {

/// The key wait before the program returns to the system: typed keys discarded, a short
/// pause, then one key read without echo (the abort key and the pause key do not end it).
class ClosingKeyWait {
 public:
  virtual ~ClosingKeyWait() = default;
  virtual void discard_typed_keys() = 0;
  virtual void wait_for_key() = 0;
};

/// The program's open files, which every ending closes, as close_all does.
class OpenFiles {
 public:
  virtual ~OpenFiles() = default;
  virtual void close_all() = 0;
};

/// What an ending needs from the rest of the program.
struct EndingServices {
  /// DOS standard output: the console device, or the redirected file.
  platform::ByteSink& standard_output;
  platform::ConsoleFlags flags;
  ClosingKeyWait& key_wait;
  OpenFiles& files;
};

/// Normal end: throws the ending that the program's top level carries out.
[[noreturn]] void end_program();
/// Break ending: called by line input after it has moved to the end of the typed text.
[[noreturn]] void break_exit();

/// Carries out an ending caught at the top level: the report or "*Break*", the files
/// closed, the closing wait on the console. Returns the exit status.
int carry_out_ending(const ProgramEnding& ending, EndingServices& services);

/// The report line of a failure: line break, message, module, address, line break.
std::string failure_report(Failure failure, CodeAddress address);

/// The host's line for a failure report, told on standard error after the screen is given
/// back (without the program's name and line end): what it is about and the cause
/// ("NOSUCH.LST: No such file or directory"), or the report's own words where the failure
/// is about nothing on the host.
std::string failure_host_line(const ProgramEnding& ending);

/// The DOS version checks before the first step. Returns the exit status when the
/// program must end at once, after writing what it must; nothing when it may run.
std::optional<int> check_dos_version(platform::DosVersion version,
                                     platform::ByteSink& standard_output);

}  // namespace quillmark::console
