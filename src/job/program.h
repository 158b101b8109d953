// The program from start-up to its ending: the one place that catches the endings and
// carries them out, so that nothing else can swallow them.
#pragma once

#include "console/ending.h"
#include "console/keyboard_context.h"
#include "console/text_console.h"
#include "dos/dos_files.h"
#include "host/byte_stream.h"
#include "host/program_info.h"
#include "job/archive_journal.h"
#include "job/run_account.h"
#include "pc/display.h"
#include "pc/renderer.h"
#include "services/command_runner.h"

namespace quillmark::job {

/// Everything the run is given by the host, real or fake.
struct ProgramHost {
  platform::Display& display;
  platform::Renderer& renderer;
  console::TextConsole& console;
  /// DOS standard output: the console device, or the redirected file.
  platform::ByteSink& standard_output;
  /// The key wait of the endings.
  console::ClosingKeyWait& key_wait;
  const platform::ProgramInfo& info;
  platform::DosFiles& dos_files;
  services::CommandRunner& commands;
  /// The keyboard and clock side of the console.
  console::KeyboardContext& keys;
  /// What the run could not do, for standard error once the screen is given back; the
  /// failure report's host line too.
  RunAccount& account;
  /// The run's journal of each directory's archives; the one that keeps nothing for a dry
  /// run.
  ArchiveJournal& journal;
  /// A dry run (see JobServices::dry_run); `commands` must then change nothing.
  bool dry_run = false;
};

/// Runs the program and returns its exit status: 3 (core/exit_status.h) for a job that
/// ended normally but left work undone, as `account` tells.
int run_program(ProgramHost& host);

}  // namespace quillmark::job
