// The program's top level.
#include "job/program.h"

#include "external/text_files.h"
#include "external/text_store.h"
#include "job/job.h"

namespace quillmark::job {
namespace {

[[noreturn]] void run(ProgramHost& host, external::TextStore& store, external::TextFiles& files) {
  JobState state(store);
  screens::ScreenContext screen{host.console, host.keyboard.poll_abort_key,
                                host.keyboard.seconds_since_midnight, host.keyboard.tone};
  JobServices services{host.console, screen, files, host.dos_files, host.info.arguments};
  services.arm_abort_key = host.keyboard.arm_abort_key;
  services.read_line = host.keyboard.read_line;
  services.pause_seconds = host.keyboard.pause_seconds;
  services.run_command = [&host](std::string_view command_text) {
    external::run_command(host.commands, command_text);
  };
  run_job(services, state);
}

}  // namespace

int run_program(ProgramHost& host) {
  if (auto status = console::check_dos_version(host.info.dos_version, host.ending.standard_output)) {
    return *status;
  }
  external::TextStore store;
  external::TextStoreInstallation installation(store);
  // The files outlive the endings, which close them after the report.
  external::TextFiles files(host.dos_files, store);
  host.ending.close_files = [&files] { files.close_all(); };
  int status = 0;
  try {
    run(host, store, files);
  } catch (const console::ProgramEnding& ending) {
    host.renderer.flush(host.display);
    status = console::carry_out_ending(ending, host.ending);
  }
  host.ending.close_files = [] {};
  host.renderer.flush(host.display);
  return status;
}

}  // namespace quillmark::job
