// The job driver: set-up, the directory pass and the finish sequence, one after the other,
// then the program's normal end.
#pragma once

#include <optional>

#include "job/job_services.h"
#include "job/job_state.h"

namespace quillmark::job {

/// Runs the whole job: set-up, the directory pass, the finish sequence; the abort key's
/// diversion goes straight to the finish. Never returns: it ends with end_program, or
/// through a failure.
[[noreturn]] void run_job(JobServices& services, JobState& state);

/// Arms the abort key, draws the banner and fills the job state from the list file or the
/// two prompts.
void set_up_job(JobServices& services, JobState& state);

/// Lists and updates the directories from the current index on, up to the first empty
/// slot and at most up to slot 10.
void run_directory_pass(JobServices& services, JobState& state);

/// Deletes the temporary listing NAMES.TMP when there is one; a refusal ends the program
/// with the deletion's own failure.
void remove_listing(JobServices& services);

/// The same where nothing may be thrown (on the way out of a failure): a NAMES.TMP that
/// cannot be deleted is left as it is, and nothing is said.
void remove_listing_quietly(platform::DosFiles& dos_files);

/// Cleans up, redraws the banner, shows the closing message and the total.
void finish_run(JobServices& services, JobState& state);

/// One line of the listing: the archive name it names, or nothing when it names none.
/// The line is upper-cased first; columns 1-8 and 10-12 decide.
std::optional<Text> archive_name_of(const Text& listing_line);

/// Whether an archive name could have come from a DOS listing's name columns: none holds a
/// path separator ("\", "/"), a drive colon or "..", which would reach outside the
/// directory being worked on.
bool is_listed_name(const Text& archive_name);

}  // namespace quillmark::job
