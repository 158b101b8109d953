// The program's top level.
#include "job/program.h"

#include "console/abort_key.h"
#include "console/line_input.h"
#include "console/pause.h"
#include "core/exit_status.h"
#include "core/text_store.h"
#include "job/job.h"
#include "screens/screen_clock.h"
#include "services/text_files.h"

namespace quillmark::job {
namespace {

// The program's text files as the endings close them.
class TextFilesToClose final : public console::OpenFiles {
 public:
  explicit TextFilesToClose(services::TextFiles& files) : files_(files) {}
  void close_all() override { files_.close_all(); }

 private:
  services::TextFiles& files_;
};

// Leaves only by an exception, since run_job never returns. The objects made here are therefore
// gone by the time run_program carries out the ending, which is why the store and the files are
// handed in from outside.
[[noreturn]] void run(ProgramHost& host, TextStore& store, services::TextFiles& files) {
  JobState state(store);
  console::KeyboardAbortPoll abort_poll(host.keys);
  screens::KeyboardScreenClock clock(host.keys);
  screens::ScreenContext screen{host.console, abort_poll, clock};
  console::KeyboardLineInput line_input(host.keys);
  console::KeyboardPauses pauses(host.keys);
  // Filled by position: the order must follow the fields of JobServices.
  JobServices services{host.console, screen,       files,         host.dos_files,
                       line_input,   pauses,       host.commands, host.info.arguments,
                       host.account, host.journal, host.dry_run};
  // The user asked to see everything: in a dry run no archive is counted into a group.
  if (host.dry_run) host.account.name_every_archive();
  run_job(services, state);
}

}  // namespace

int run_program(ProgramHost& host) {
  // Comes before anything of the run is set up: a refused DOS version returns its own status at
  // once, with no file opened and no job started.
  if (auto status = console::check_dos_version(host.info.dos_version, host.standard_output)) {
    return *status;
  }
  TextStore store;
  TextStoreInstallation installation(store);
  // The files outlive the endings, which close them after the report.
  services::TextFiles files(host.dos_files, store);
  TextFilesToClose files_to_close(files);
  console::EndingServices ending{host.standard_output, host.keys.flags, host.key_wait,
                                 files_to_close};
  int status = exit_status::success;
  try {
    run(host, store, files);
  } catch (const ProgramEnding& ending_caught) {
    // Brings the job's last screen out before the ending adds its own output. The second flush
    // below then shows what the ending drew.
    host.renderer.flush(host.display);
    status = console::carry_out_ending(ending_caught, ending);
    if (ending_caught.kind == ProgramEnding::Kind::failure)
      host.account.set_failure_line(console::failure_host_line(ending_caught));
  }
  host.renderer.flush(host.display);
  // Problems in the account replace only a success; a failure or another ending keeps its own
  // status.
  if (status == exit_status::success && host.account.has_problems())
    return exit_status::work_left_undone;
  return status;
}

}  // namespace quillmark::job
