// The program's top level.
#include "job/program.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "console/abort_key.h"
#include "console/line_input.h"
#include "console/pause.h"
#include "console/time_of_day.h"
#include "console/tone.h"
#include "core/text_store.h"
#include "job/job.h"
#include "services/text_files.h"

namespace quillmark::job {
namespace {

[[noreturn]] void run(ProgramHost& host, TextStore& store, services::TextFiles& files) {
  JobState state(store);
  console::KeyboardContext& keys = host.keys;
  screens::ScreenContext screen{host.console};
  screen.poll_abort_key = [&keys] { console::poll_abort_key(keys); };
  screen.seconds_since_midnight = [&keys] { return console::seconds_since_midnight(keys.clock); };
  screen.tone = [&keys](int frequency, float duration) {
    console::tone(keys, static_cast<std::int16_t>(frequency), duration);
  };
  screen.wait_a_moment = [&keys] {
    console::wait_for(
        keys, [](const platform::KeyboardSnapshot&) { return false; },
        keys.clock.now() + std::chrono::milliseconds(2));
  };
  JobServices services{host.console, screen, files, host.dos_files, host.info.arguments};
  services.arm_abort_key = [&keys] { console::arm_abort_key(keys); };
  services.read_line = [&keys](std::string_view prompt, Text& target) {
    std::string value(target.view());
    console::read_line(keys, prompt, value);
    target = Text(std::move(value));
  };
  services.pause_seconds = [&keys](int seconds) { console::pause_seconds(keys, seconds); };
  services.run_command = [&host](std::string_view command_text) {
    services::run_command(host.commands, command_text);
  };
  run_job(services, state);
}

}  // namespace

int run_program(ProgramHost& host) {
  if (auto status =
          console::check_dos_version(host.info.dos_version, host.ending.standard_output)) {
    return *status;
  }
  TextStore store;
  TextStoreInstallation installation(store);
  // The files outlive the endings, which close them after the report.
  services::TextFiles files(host.dos_files, store);
  host.ending.close_files = [&files] { files.close_all(); };
  int status = 0;
  try {
    run(host, store, files);
  } catch (const ProgramEnding& ending) {
    host.renderer.flush(host.display);
    status = console::carry_out_ending(ending, host.ending);
  }
  host.ending.close_files = [] {};
  host.renderer.flush(host.display);
  return status;
}

}  // namespace quillmark::job
