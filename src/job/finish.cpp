// The finish sequence and the job's top level, where the abort key's diversion lands.
#include <optional>
#include <string>

#include "console/abort_key.h"
#include "console/ending.h"
#include "core/number_text.h"
#include "core/text_operations.h"
#include "job/job.h"
#include "screens/closing_message.h"
#include "screens/title_banner.h"
#include "screens/working_screens.h"
#include "services/resolve_file_name.h"
#include "services/text_files.h"

namespace quillmark::job {
namespace {

// The temporary listing's DOS path when it is there to be deleted, and whether it is
// read-only: an ordinary file or a link of that name in the current directory (a directory
// of that name is not a listing).
struct Listing {
  std::string path;
  bool read_only = false;
};

std::optional<Listing> listing_found(platform::DosFiles& dos_files) {
  const auto resolved =
      services::resolve_file_name("NAMES.TMP", dos_files.current_drive(),
                                  [&](char drive) { return dos_files.current_directory(drive); });
  if (!resolved) return std::nullopt;
  const auto found = dos_files.find(resolved->path);
  if (!found) return std::nullopt;
  for (const auto& entry : *found) {
    if (services::is_deleted_by_name(entry)) {
      const std::string& path = resolved->path;
      return Listing{path.substr(0, path.find_last_of('\\') + 1) + entry.name, entry.read_only};
    }
  }
  return std::nullopt;
}

}  // namespace

void remove_listing(JobServices& services) {
  if (listing_found(services.dos_files)) services.files.delete_file(Text("names.tmp"));
}

void remove_listing_quietly(platform::DosFiles& dos_files) {
  // DOS deletes no read-only file; neither does this, as delete_file would refuse it.
  const std::optional<Listing> listing = listing_found(dos_files);
  if (listing && !listing->read_only) static_cast<void>(dos_files.remove(listing->path));
}

void finish_run(JobServices& services, JobState& state) {
  services.poll_abort_key();
  services.files.close_all();
  services.poll_abort_key();
  remove_listing(services);
  services.poll_abort_key();
  screens::show_title_banner(services.screen);
  services.poll_abort_key();
  screens::show_closing_message(services.screen);
  services.poll_abort_key();
  services.pauses.pause_seconds(1);
  services.poll_abort_key();
  const Text total = trim_leading(number_text(static_cast<float>(state.counters.total_processed)));
  screens::show_totals_line(services.screen, total.view());
  services.poll_abort_key();
  services.pauses.pause_seconds(3);
  services.poll_abort_key();
}

void run_job(JobServices& services, JobState& state) {
  try {
    set_up_job(services, state);
    run_directory_pass(services, state);
    finish_run(services, state);
  } catch (const console::AbortDiversion&) {
    // F10 was acted on somewhere in the job, or during its normal finish: the finish runs
    // (again) from its start, this time to its end.
    services.journal.job_stopped();
    finish_run(services, state);
  }
  console::end_program();
}

}  // namespace quillmark::job
