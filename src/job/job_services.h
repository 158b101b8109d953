// What the job driver uses outside its own state: the console, the screens, the files,
// line input, pauses, outside commands and the run's journal. Made once by the program's
// top level.
#pragma once

#include <string>
#include <vector>

#include "console/line_input.h"
#include "console/pauses.h"
#include "console/text_console.h"
#include "dos/dos_files.h"
#include "job/archive_journal.h"
#include "job/run_account.h"
#include "screens/screen_context.h"
#include "services/command_runner.h"
#include "services/text_files.h"

namespace quillmark::job {

struct JobServices {
  console::TextConsole& console;
  /// The screens' context; its abort poll is also the job's step boundary.
  screens::ScreenContext& screen;
  services::TextFiles& files;
  platform::DosFiles& dos_files;
  console::LineInput& line_input;
  console::Pauses& pauses;
  services::CommandRunner& commands;
  /// The host's arguments after the program's name, from which the command tail is made.
  std::vector<std::string> arguments;
  /// What the run could not do, told once the screen is given back.
  RunAccount& account;
  /// Each directory's archives, recorded before any of them is handed on.
  ArchiveJournal& journal;
  /// A dry run: the commands change nothing (the runner sees to it), each listing is
  /// removed once read, and the account names every archive with what would become of it.
  bool dry_run = false;

  void arm_abort_key() const { screen.abort_poll.arm_abort_key(); }
  void poll_abort_key() const { screen.poll_abort_key(); }
};

}  // namespace quillmark::job
