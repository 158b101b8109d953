// What became of each archive and directory the job handed on, put into the run's account,
// and the failures whose host line names a path of the job: too long a command, a listing
// that could not be made. The screen and the counters never see any of it.
#pragma once

#include <optional>
#include <string>

#include "core/text.h"
#include "job/archive_journal.h"
#include "job/job_services.h"
#include "job/job_state.h"
#include "services/command_runner.h"

namespace quillmark::job {

/// Host names the account has worked out, each once: the directory being worked on (reset
/// for each directory) and the comment file.
struct AccountNames {
  std::optional<std::string> directory;
  std::optional<std::string> comment_file;
};

/// Ends the program with "Illegal function call" when `command` is over the command
/// interpreter's limit of 124 characters, before it is run, naming the limit, the longer of
/// the two paths in it (`directory`, `comment_dir`; either may be empty) and the remedy.
void refuse_overlong_command(const Text& command, const Text& directory, const Text& comment_dir);

/// When the listing command could not write NAMES.TMP (its output redirection was refused),
/// ends the program as the open of the listing then does ("File not found"), naming the
/// working directory that may not be written, or the NAMES.TMP that stands in the way.
void refuse_unmade_listing(JobServices& services, const services::CommandOutcome& listed);

/// Puts the outcome of the archiver's command for `archive` of the current directory into
/// the account: nothing when the comment was replaced; in a dry run, that it would be or why
/// not, for every archive. Whether it was changed.
ArchiveFate account_for_archive(JobServices& services, const JobState& state, const Text& archive,
                                const services::CommandOutcome& outcome, AccountNames& names);

/// For a directory whose listing named no archive: whether it could be worked on at all
/// (not found, unreadable), into the account. One look at the directory, none per archive.
void account_for_directory(JobServices& services, const Text& slot, AccountNames& names);

}  // namespace quillmark::job
