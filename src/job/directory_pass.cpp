// The directory pass: list each directory's archives, record them in the run's journal and
// hand each one to the archiver.
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/number_text.h"
#include "core/text_operations.h"
#include "job/job.h"
#include "job/outcomes.h"
#include "screens/working_screens.h"

namespace quillmark::job {
namespace {

constexpr int listing_file_number = 1;
constexpr int last_directory_index = 10;

Text text(std::string_view bytes) {
  return Text(bytes);
}

// A directory text or comment directory goes into a command line unquoted; a redirection
// or pipe character in it would change what the command does, so none is let through.
void refuse_redirection_characters(const Text& path) {
  if (path.view().find_first_of("<>|") != std::string_view::npos) {
    fatal_error(Failure::bad_file_name);
  }
}

Text counter_text(std::int32_t count) {
  return trim_leading(number_text(static_cast<float>(count)));
}

/// In a dry run the listing is gone again on every way out of a directory's step (F10, a
/// failure report), as it is once it has been read: the run leaves nothing behind.
class DryRunListing {
 public:
  explicit DryRunListing(const JobServices& services) : services_(services) {}
  ~DryRunListing() {
    if (services_.dry_run) remove_listing_quietly(services_.dos_files);
  }
  DryRunListing(const DryRunListing&) = delete;
  DryRunListing& operator=(const DryRunListing&) = delete;

 private:
  const JobServices& services_;
};

// One line of the listing: the archive it names, if any, added to `archives`.
void read_listing_line(JobServices& services, std::vector<std::string>& archives) {
  services.poll_abort_key();
  const Text line = upper_case(services.files.read_text_line(listing_file_number));
  services.poll_abort_key();
  const std::optional<Text> archive = archive_name_of(line);
  if (!archive) return;
  // A listing holding such a name is not one the interpreter made of this directory.
  if (!is_listed_name(*archive)) fatal_error(Failure::bad_file_name);
  archives.emplace_back(archive->view());
}

void hand_on_archive(JobServices& services, JobState& state, const Text& archive,
                     AccountNames& names) {
  const Text& slot = state.table.slot(state.current_index);
  services.poll_abort_key();
  refuse_redirection_characters(slot);
  refuse_redirection_characters(state.comment_dir);
  const Text command = join_texts({text("PKZIP -k -z "), slot, archive, text(" <"),
                                   state.comment_dir, text("QUILLMRK.CMT > NUL")});

  services.poll_abort_key();
  screens::show_progress_archive(services.screen, archive.view());
  services.poll_abort_key();
  ++state.counters.files_this_dir;
  ++state.counters.total_processed;
  services.poll_abort_key();
  const Text files_this_dir = counter_text(state.counters.files_this_dir);
  const Text total_processed = counter_text(state.counters.total_processed);
  screens::show_progress_counts(services.screen, {files_this_dir.view(), total_processed.view(),
                                                  slot.view(), state.comment_dir.view()});
  services.poll_abort_key();
  refuse_overlong_command(command, slot, state.comment_dir);
  const services::CommandOutcome outcome = services.commands.run_command(command.view());
  services.journal.archive_handled(account_for_archive(services, state, archive, outcome, names));
}

}  // namespace

std::optional<Text> archive_name_of(const Text& listing_line) {
  const Text line = upper_case(listing_line);
  const Text head = left_part(line, 12);
  const Text base_name = trim_trailing(left_part(head, 8));
  const Text extension = right_part(head, 3);
  if (!same_text(extension, text("ZIP"))) return std::nullopt;
  return join_texts({base_name, text("."), extension});
}

bool is_listed_name(const Text& archive_name) {
  const std::string_view name = archive_name.view();
  return name.find_first_of("\\/:") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

void run_directory_pass(JobServices& services, JobState& state) {
  AccountNames names;
  for (;;) {
    services.poll_abort_key();
    state.counters.files_this_dir = 0;
    services.poll_abort_key();
    Text& slot = state.table.slot(state.current_index);
    const Text trimmed = trim_leading(trim_trailing(slot));
    if (trimmed.empty() || same_text(trimmed, text("\\"))) return;

    services.poll_abort_key();
    if (slot[slot.length() - 1] != '\\') slot = join_text(slot, text("\\"));
    services.poll_abort_key();
    refuse_redirection_characters(slot);
    const Text listing_command = join_texts({text("DIR "), slot, text("*.ZIP > NAMES.TMP")});
    const Text banner_text = join_text(text("READING DIRECTORY: "), slot);

    services.poll_abort_key();
    screens::show_reading_banner(services.screen, banner_text.view(), slot.view());
    services.poll_abort_key();
    // Only a listing made now is read: one that could not be made is then "File not found",
    // never an earlier one left behind.
    const DryRunListing dry_run_listing(services);
    remove_listing(services);
    services.poll_abort_key();
    refuse_overlong_command(listing_command, slot, Text());
    const services::CommandOutcome listed = services.commands.run_command(listing_command.view());
    services.poll_abort_key();
    services.pauses.pause_seconds(1);
    services.poll_abort_key();
    services.console.clear_viewport();
    services.poll_abort_key();
    refuse_unmade_listing(services, listed);
    services.files.open_text_file(text("NAMES.TMP"), listing_file_number,
                                  platform::ReadFrom::regular_file);
    services.poll_abort_key();
    names.directory.reset();
    // The whole listing is read, and its archives recorded in the run's journal, before the
    // first of them is handed on: a run stopped at any point can then be taken back. The
    // names are the host's memory, not the program's text store, which holds a few hundred.
    std::vector<std::string> archives;
    while (!services.files.at_end(listing_file_number)) read_listing_line(services, archives);
    services.journal.record_directory(slot, state.comment_dir, archives);
    for (const std::string& archive : archives)
      hand_on_archive(services, state, text(archive), names);
    services.poll_abort_key();
    services.files.close_all();
    if (services.dry_run) remove_listing(services);
    if (state.counters.files_this_dir == 0) account_for_directory(services, slot, names);

    services.poll_abort_key();
    ++state.current_index;
    if (state.current_index == last_directory_index + 1) return;
  }
}

}  // namespace quillmark::job
