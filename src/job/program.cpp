// The program's top level.
#include "job/program.h"

#include "screens/title_banner.h"

namespace quillmark::job {

int run_program(ProgramHost& host) {
  if (auto status =
          console::check_dos_version(host.info.dos_version, host.ending.standard_output)) {
    return *status;
  }
  int status = 0;
  try {
    screens::ScreenContext screen{host.console};
    screens::show_title_banner(screen);
    console::end_program();
  } catch (const console::ProgramEnding& ending) {
    host.renderer.flush(host.display);
    status = console::carry_out_ending(ending, host.ending);
  }
  host.renderer.flush(host.display);
  return status;
}

}  // namespace quillmark::job
