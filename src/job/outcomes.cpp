// The outcomes of the job's commands, told in the host's words.
#include "job/outcomes.h"

#include <algorithm>
#include <string>

#include "core/failure.h"
#include "core/text_operations.h"
#include "dos/host_dos_errors.h"
#include "host/utf8.h"
#include "job/host_names.h"
#include "services/run_command.h"

namespace quillmark::job {
namespace {

using Weight = RunAccount::Weight;

// Works out the host name on first use and keeps it in `names`, so the host's directories are
// walked once per directory, however many archives have something to report. The cached name is
// not checked against `slot`: the caller must empty `names.directory` before moving on to another
// slot, or the old directory would be named. The reference points into `names` and lasts no longer
// than it.
const std::string& directory_name(JobServices& services, const Text& slot, AccountNames& names) {
  if (!names.directory) names.directory = host_form(services.dos_files, slot.view());
  return *names.directory;
}

// Cached in the same way, but for the whole run, since the comment file does not change with the
// directory. The file name is appended as it is, so `comment_dir` must end in its separator, or be
// empty for the current directory.
const std::string& comment_file_name(JobServices& services, const JobState& state,
                                     AccountNames& names) {
  if (!names.comment_file) {
    names.comment_file =
        host_form(services.dos_files, std::string(state.comment_dir.view()) + "QUILLMRK.CMT");
  }
  return *names.comment_file;
}

// What the account says of one archive. The weight also decides its fate in account_for_archive: a
// notice counts as changed, a problem as left. A replacement with nothing to tell has no Verdict
// at all.
struct Verdict {
  std::string text;
  Weight weight = Weight::problem;
};

// A dry run tells what would become of each archive, the changed ones too.
std::string left_unchanged(bool dry_run) {
  return dry_run ? "would be left unchanged: " : "left unchanged: ";
}

// What the bundled archiver, carried out here, made of the archive. In a dry run it made
// every check and wrote nothing, so nothing can have been left unfinished.
std::optional<Verdict> archiver_verdict(const archiver::ArchiverOutcome& outcome, bool dry_run) {
  switch (outcome.status) {
    case archiver::replaced_status:
      if (dry_run) {
        return Verdict{outcome.dropped_bytes == 0
                           ? "would be changed"
                           : "would be changed; bytes after the archive's end would be dropped",
                       Weight::notice};
      }
      // A plain replacement in a real run needs no entry. With 0 dropped bytes the result is empty
      // here, while the dry run above returns "would be changed" for the same outcome.
      if (outcome.dropped_bytes == 0) return std::nullopt;
      return Verdict{"changed; bytes after the archive's end were dropped", Weight::notice};
    case archiver::refused_status:
      return Verdict{left_unchanged(dry_run) + outcome.reason};
    case archiver::failed_status:
      return Verdict{(dry_run ? left_unchanged(dry_run) : "left unfinished: ") + outcome.reason};
    // A status outside the three known ones is told by its number instead of by `reason`, and
    // keeps the default weight, so the archive counts as left.
    default:
      return Verdict{left_unchanged(dry_run) + "the archiver ended with exit status " +
                     std::to_string(outcome.status)};
  }
}

// Goes from the most exact knowledge to the least: the bundled archiver's own outcome, the
// interpreter's complaint, a refused redirection, then a bare exit status. The first that applies
// decides, so a more general case must not be moved ahead of a more exact one.
std::optional<Verdict> verdict_of(JobServices& services, const JobState& state,
                                  const services::CommandOutcome& outcome, AccountNames& names) {
  const std::string left = left_unchanged(services.dry_run);
  if (const auto& done = outcome.carried_out_here) {
    if (done->archiver) return archiver_verdict(*done->archiver, services.dry_run);
    if (done->complaint) {
      // The complaint is compared as exact text. If the interpreter's wording changes, this case
      // falls through to the general one below, which quotes the complaint.
      if (*done->complaint == "Bad command or file name")
        return Verdict{left + "the archiver PKZIP was not found"};
      return Verdict{left + "the interpreter refused its command: " + *done->complaint};
    }
    // Input and output are told apart because the input side is the comment file, which the user
    // can put right, so its host name is given.
    if (const auto& refused = done->refused_redirection) {
      const std::string cause = platform::host_cause_text(refused->error);
      if (refused->which == interpreter::RedirectionRefusal::Which::input) {
        return Verdict{left + "the comment file " + comment_file_name(services, state, names) +
                       " cannot be read: " + cause};
      }
      return Verdict{left + "the archiver's output could not be redirected: " + cause};
    }
    if (done->status != 0) {
      return Verdict{left + "the command ended with exit status " + std::to_string(done->status)};
    }
    return std::nullopt;
  }
  // A started interpreter (or a program of the user's in the archiver's place) shows only
  // its exit status.
  if (outcome.started_status && *outcome.started_status != 0) {
    // Does not say "left unchanged" as the cases above do: a separate program's exit status does
    // not show what it did to the archive before it ended. The weight stays a problem, so the
    // archive is counted as left.
    return Verdict{
        "not known to be changed: the archiver's command, run as a program of its "
        "own, ended with exit status " +
        std::to_string(*outcome.started_status)};
  }
  return std::nullopt;
}

// For "PKZIP -X A.ZIP" this gives "PKZIP". A command without a blank comes back whole, because
// find then returns npos and substr takes everything.
std::string_view first_word(std::string_view command) {
  return command.substr(0, command.find(' '));
}

}  // namespace

void refuse_overlong_command(const Text& command, const Text& directory, const Text& comment_dir) {
  // The limit itself is still allowed: 124 characters pass, 125 end the program.
  if (command.length() <= services::longest_command_text) return;
  // The longer path is named because shortening it gains the most; when both are equally long,
  // `directory` is named.
  const Text& path = comment_dir.length() > directory.length() ? comment_dir : directory;
  fatal_error(Failure::illegal_function_call,
              {platform::printable_text(path.view()),
               "this path makes the " + std::string(first_word(command.view())) + " command " +
                   std::to_string(command.length()) + " characters long, over the " +
                   std::to_string(services::longest_command_text) +
                   "-character limit of a DOS command line; give it as a shorter relative "
                   "path, or through a symbolic link with a short name"});
}

// Speaks up only for a refused output redirection. After a started interpreter, or any other
// outcome, it returns and leaves the caller to go on to the listing.
void refuse_unmade_listing(JobServices& services, const services::CommandOutcome& listed) {
  if (!listed.carried_out_here) return;
  const auto& refused = listed.carried_out_here->refused_redirection;
  if (!refused || refused->which != interpreter::RedirectionRefusal::Which::output) return;
  using platform::DosError;
  const bool denied =
      refused->error == DosError::access_denied || refused->error == DosError::write_protected;
  const auto present = services.dos_files.find("NAMES.TMP");
  if (denied && present && present->empty()) {
    fatal_error(Failure::file_not_found,
                {host_form(services.dos_files, "."),
                 "the working directory may not be written, so the listing NAMES.TMP cannot "
                 "be made in it: " +
                     platform::host_cause_text(refused->error)});
  }
  fatal_error(Failure::file_not_found,
              {host_form(services.dos_files, "NAMES.TMP"),
               "the listing cannot be written there: " +
                   (denied ? std::string("it is not a file that may be replaced")
                           : platform::host_cause_text(refused->error))});
}

// Returns the fate for every archive but makes an entry only when there is a verdict. The current
// index must still be that of the archive's directory, because the slot is read from `state` and
// not handed in.
ArchiveFate account_for_archive(JobServices& services, const JobState& state, const Text& archive,
                                const services::CommandOutcome& outcome, AccountNames& names) {
  const std::optional<Verdict> verdict = verdict_of(services, state, outcome, names);
  if (!verdict) return ArchiveFate::changed;
  const Text& slot = state.table.slot(state.current_index);
  // The archive's full host name is passed as a function, so the look-up is made only when the
  // account calls for it. The function captures by reference and must not be kept after
  // add_archive returns.
  services.account.add_archive(
      directory_name(services, slot, names), verdict->text, verdict->weight, [&] {
        return host_form(services.dos_files,
                         std::string(slot.view()) + std::string(archive.view()));
      });
  return verdict->weight == Weight::notice ? ArchiveFate::changed : ArchiveFate::left;
}

void account_for_directory(JobServices& services, const Text& slot, AccountNames& names) {
  const std::string pattern = std::string(trim_leading(trim_trailing(slot)).view()) + "*.ZIP";
  const auto found = services.dos_files.find(pattern);
  if (found) {
    // A listing that named none of the archives the directory holds was not made of it.
    const bool holds_archives =
        std::any_of(found->begin(), found->end(), [](const auto& entry) { return !entry.hidden; });
    // Hidden entries do not count, so a directory whose only archives are hidden gets no entry.
    if (holds_archives) {
      services.account.add_directory(directory_name(services, slot, names),
                                     "its listing named none of its archives");
    }
    return;
  }
  using platform::DosError;
  // DOS's find first says "no more files" when nothing matches: a directory with no archive.
  if (found.error() == DosError::no_more_files) return;
  // Both errors are told as a missing directory. Anything else means that it could not be read,
  // and the cause is given.
  if (found.error() == DosError::path_not_found || found.error() == DosError::file_not_found) {
    services.account.add_directory(directory_name(services, slot, names), "directory not found");
    return;
  }
  services.account.add_directory(
      directory_name(services, slot, names),
      "directory could not be read: " + platform::host_cause_text(found.error()));
}

}  // namespace quillmark::job
