// Each directory's archives into the run's journal before any of them is
// changed.
#include "job/journal_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "archiver/archive_tail.h"
#include "archiver/comment_input.h"
#include "core/failure.h"
#include "dos/host_dos_errors.h"
#include "host/host_result.h"
#include "host/owned_descriptor.h"
#include "host/utf8.h"
#include "services/command_interpreter_path.h"
#include "services/dos_failures.h"

namespace quillmark::job {
namespace {

[[noreturn]] void fail(const JournalFailure& failure) {
  fatal_error(failure.failure, failure.cause);
}

// The comment the archiver's "<" will give it, as it reads it: the regular
// file's bytes up to its first Ctrl-Z. Nothing when it cannot be read so (no
// file, a FIFO, a device): the journal then records no new comment for the
// directory, and a FIFO's bytes are left for the archiver.
std::optional<std::vector<std::uint8_t>> comment_to_write(platform::HostCalls& calls,
                                                          const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const auto opened = calls.open_file(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (!opened) return std::nullopt;
  const platform::OwnedDescriptor descriptor(*opened);
  const auto status = calls.descriptor_status(descriptor.get());
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  auto comment = archiver::read_comment_from_start(descriptor.get(), calls);
  if (!comment) return std::nullopt;
  return std::move(*comment);
}

// An archive whose host directory is not the one being recorded.
struct StrayArchive {
  std::string directory;
  std::string name;
  archiver::ArchiveTail tail;
};

std::optional<std::span<const std::uint8_t>> comment_span(
    const std::optional<std::vector<std::uint8_t>>& comment) {
  if (!comment) return std::nullopt;
  return std::span<const std::uint8_t>(*comment);
}

}  // namespace

JournalFailure journal_failure(const journal::JournalError& error, std::string_view what) {
  const platform::DosError dos =
      platform::dos_error_from_host(error.error, platform::HostOperation::write);
  return {services::fault_failure(dos).value_or(Failure::path_file_access_error),
          HostCause{platform::printable_text(error.path),
                    std::string(what) + ": " + platform::errno_text(error.error.error)}};
}

JournalRecorder::JournalRecorder(platform::HostCalls& calls, const platform::DosFiles& files,
                                 Result<journal::RunJournal, JournalFailure> started)
    : calls_(calls), files_(files) {
  if (started) {
    journal_.emplace(std::move(*started));
  } else {
    start_failure_.emplace(std::move(started).error());
  }
}

void JournalRecorder::record_directory(const Text& slot, const Text& comment_dir,
                                       std::span<const std::string> names) {
  if (names.empty()) return;
  if (!journal_) fail(*start_failure_);

  // Each name as the archiver's command names it, resolved as it will resolve it. One it
  // cannot resolve, or whose end cannot be read (not a ZIP archive, not readable), it
  // refuses too: there is nothing to take back, and it is not recorded. Each is recorded
  // as it is read, so that a directory of any size needs no list of them.
  const services::HostPathResolver resolve = services::host_path_resolver(files_);
  const std::string directory_dos(slot.view());
  const auto written = [&](const Result<Done, journal::JournalError>& step,
                           const std::string& directory) {
    if (step) return;
    fail(journal_failure(step.error(), "the run's journal cannot be written, so the archives of " +
                                           platform::printable_text(directory) +
                                           " were left as they are"));
  };
  std::optional<std::vector<std::uint8_t>> comment;
  std::optional<std::string> directory;  // the host directory being recorded
  std::vector<StrayArchive> strays;
  for (const std::string& name : names) {
    const std::optional<std::string> host_path = resolve(directory_dos + name);
    if (!host_path) continue;
    auto tail = archiver::read_archive_tail(calls_, *host_path);
    if (!tail) continue;
    const std::size_t slash = host_path->rfind('/');
    std::string parent = slash == 0 ? "/" : host_path->substr(0, slash);
    std::string host_name = host_path->substr(slash + 1);
    if (!directory) {
      comment = comment_to_write(calls_, resolve(std::string(comment_dir.view()) + "QUILLMRK.CMT"));
      directory = std::move(parent);
      written(journal_->begin_directory(*directory, comment_span(comment)), *directory);
    } else if (parent != *directory) {
      // Every name of one listing lies in one host directory; this is for the odd one.
      strays.push_back({std::move(parent), std::move(host_name), std::move(*tail)});
      continue;
    }
    written(journal_->add_archive(host_name, *tail), *directory);
  }
  if (!directory) return;
  written(journal_->end_directory(), *directory);
  for (const StrayArchive& stray : strays) {
    const journal::ArchiveToRecord archive{stray.name, stray.tail};
    written(
        journal_->record_directory(stray.directory, comment_span(comment), std::span(&archive, 1)),
        stray.directory);
  }
}

void JournalRecorder::archive_handled(ArchiveFate fate) {
  ++(fate == ArchiveFate::changed ? changed_ : left_);
}

}  // namespace quillmark::job
