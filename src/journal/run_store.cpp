// The journal directory as a store of runs: listing, reading back, marking and pruning.
#include "journal/run_store.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "host/descriptor_io.h"
#include "journal/journal_files.h"

namespace quillmark::journal {
namespace {

// The value of `name` in the environment, as getenv finds it (the first); nullopt when
// it is not there.
std::optional<std::string_view> environment_value(const std::vector<std::string>& environment,
                                                  std::string_view name) {
  for (const std::string& entry : environment) {
    const std::string_view text = entry;
    // The size test comes first, so text[name.size()] is within the entry, and the '=' test keeps
    // "HOMEPAGE=/x" from answering for "HOME". An entry "HOME=" is found and gives an empty value,
    // which differs from nullopt.
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      return text.substr(name.size() + 1);
  }
  return std::nullopt;
}

// "/a//" becomes "/a", while "/" and "//" both end as "/", because the last remaining character is
// never removed. An empty path stays empty.
std::string without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// `base` with `below` appended: "/" and "/" + "quillmark" make "/quillmark".
std::string below(std::string_view base, std::string_view below) {
  std::string path = without_trailing_slashes(base);
  if (path == "/") path.clear();
  return path + std::string(below);
}

// The run numbers of the directory, newest first; none when the directory is not there.
Result<std::vector<std::uint64_t>, JournalError> numbers_newest_first(
    platform::HostCalls& calls, const std::string& directory) {
  // Only ENOENT counts as an empty store. After any other failure the code goes on to
  // open_journal_directory, whose error is then the one returned.
  if (const auto named = calls.link_status(directory.c_str());
      !named && named.error().error == ENOENT)
    return std::vector<std::uint64_t>{};
  if (auto checked = open_journal_directory(calls, directory); !checked)
    return std::move(checked).error();
  auto numbers = run_numbers(calls, directory);
  if (!numbers) return numbers;
  // Sorted as numbers, so run 10 comes before run 9. The callers rely on this order: list_runs
  // shows it, read_run takes the first usable run, and prune_runs keeps from the front.
  std::sort(numbers->begin(), numbers->end(), std::greater<>());
  return numbers;
}

// A journal file that is not there (removed meanwhile) or not a file at all: not a run.
bool not_a_run(const JournalError& error) {
  // The callers skip a journal with one of these errors and go on with the next. Any other error,
  // such as EACCES, ends their whole operation.
  return error.error.error == ENOENT || error.error.error == ELOOP || error.error.error == EINVAL ||
         error.error.error == EFBIG;
}

JournalError not_a_journal(const std::string& path) {
  return JournalError{path, platform::HostError{"not a journal of this program", EINVAL}};
}

}  // namespace

Result<std::string, NoJournalDirectory> journal_directory(
    const std::vector<std::string>& environment) {
  if (const auto state = environment_value(environment, "XDG_STATE_HOME");
      state && state->starts_with('/'))
    return below(*state, "/quillmark");
  if (const auto home = environment_value(environment, "HOME"); home && home->starts_with('/'))
    return below(*home, "/.local/state/quillmark");
  return NoJournalDirectory{
      "neither XDG_STATE_HOME nor HOME is an absolute path, so the runs have no place to be "
      "recorded"};
}

Result<std::size_t, std::string> runs_kept(const std::vector<std::string>& environment) {
  const auto value = environment_value(environment, "QUILLMARK_RUNS_KEPT");
  // Set but empty counts as unset here, so "QUILLMARK_RUNS_KEPT=" gives the default and not the
  // error text.
  if (!value || value->empty()) return default_runs_kept;
  std::size_t kept = 0;
  // The limit of nine digits also keeps the sum below from overflowing: 999999999 fits even a
  // 32-bit size_t.
  bool number = value->size() <= 9;  // a billion runs is more than any directory holds
  for (const char digit : *value) {
    // Once cleared, the flag stays cleared, so a sign, a blank or a letter anywhere refuses the
    // whole value. "250" builds up as 2, 25, 250.
    if (digit < '0' || digit > '9') number = false;
    if (number) kept = kept * 10 + static_cast<std::size_t>(digit - '0');
  }
  // The zero test works on the sum, so "000" is refused like "0", while "007" is accepted as 7.
  if (!number || kept == 0)
    return "QUILLMARK_RUNS_KEPT=" + std::string(*value) +
           ": the runs kept must be a whole number from 1 to 999999999";
  return kept;
}

Result<std::vector<RunSummary>, JournalError> list_runs(platform::HostCalls& calls,
                                                        const std::string& directory_path) {
  const std::string directory = without_trailing_slashes(directory_path);
  auto numbers = numbers_newest_first(calls, directory);
  if (!numbers) return std::move(numbers).error();
  std::vector<RunSummary> runs;
  for (const std::uint64_t number : *numbers) {
    const std::string path = journal_file_path(directory, number);
    auto bytes = read_journal_file(calls, path);
    if (!bytes) {
      if (not_a_run(bytes.error())) continue;
      // One journal that fails for another reason fails the whole listing, and the summaries
      // gathered so far are dropped.
      return std::move(bytes).error();
    }
    const auto outline = outline_run(*bytes);
    if (!outline) continue;
    const RecordedRun& run = outline->run;
    // The values are matched to RunSummary's fields by position. Neighbours of the same type, such
    // as changed and left, could be swapped without a compile error, so the order must follow the
    // struct.
    runs.push_back(RunSummary{run_id(number), run.start_time, run.working_directory, run.list_file,
                              run.ending, run.changed, run.left, outline->archives,
                              run.undone_time.has_value()});
  }
  return runs;
}

Result<RecordedRun, JournalError> read_run(platform::HostCalls& calls,
                                           const std::string& directory_path,
                                           const std::string& id) {
  const std::string directory = without_trailing_slashes(directory_path);
  std::vector<std::uint64_t> candidates;
  if (id.empty()) {
    auto numbers = numbers_newest_first(calls, directory);
    if (!numbers) return std::move(numbers).error();
    candidates = std::move(*numbers);
  } else {
    // The id is a journal's file name without its suffix, so run_number can parse it once the
    // suffix is back. The path is later built from the number, not from the id's text.
    const auto number = run_number(id + ".journal");
    if (!number)
      return JournalError{directory + "/" + id, platform::HostError{"no such run", ENOENT}};
    // A named run does not go through numbers_newest_first, so the directory is checked here. A
    // directory that is not there is therefore an error, not an empty store.
    if (auto checked = open_journal_directory(calls, directory); !checked)
      return std::move(checked).error();
    candidates.push_back(*number);
  }
  for (const std::uint64_t number : candidates) {
    const std::string path = journal_file_path(directory, number);
    auto bytes = read_journal_file(calls, path, UnderWay::refuse);
    if (!bytes) {
      if (id.empty() && not_a_run(bytes.error())) continue;  // the newest that is a run
      // With an empty id, a newest run still under way also ends the search here: not_a_run does
      // not accept EWOULDBLOCK, so no older run is taken in its place.
      return std::move(bytes).error();
    }
    auto run = decode_run(*bytes);
    if (!run) {
      if (id.empty()) continue;
      return not_a_journal(path);
    }
    // The id comes from the file's number, which also tells a caller that passed an empty id which
    // run was chosen.
    run->id = run_id(number);
    return std::move(*run);
  }
  // Reached only with an empty id, when no candidate was left or each was skipped. A named run has
  // returned inside the loop.
  return JournalError{directory, platform::HostError{"no run is recorded", ENOENT}};
}

Result<Done, JournalError> mark_undone(platform::HostCalls& calls,
                                       const std::string& directory_path, const std::string& id,
                                       std::int64_t when) {
  const std::string directory = without_trailing_slashes(directory_path);
  const auto number = run_number(id + ".journal");
  if (!number)
    return JournalError{directory + "/" + id, platform::HostError{"no such run", ENOENT}};
  if (auto checked = open_journal_directory(calls, directory); !checked)
    return std::move(checked).error();
  const std::string path = journal_file_path(directory, *number);
  std::uint64_t size = 0;
  auto file = open_journal_file(calls, path, O_RDWR, size);
  if (!file) return std::move(file).error();
  const int descriptor = file->get();
  // Locked before the bytes are read, so that no other holder of this lock can append between
  // finding the end of the last whole record and writing there. LOCK_NB makes a run under way an
  // immediate error instead of a wait.
  if (const auto locked = calls.lock_descriptor(descriptor, LOCK_EX | LOCK_NB); !locked) {
    if (locked.error().error == EWOULDBLOCK)
      return JournalError{path, platform::HostError{"the run is still under way", EWOULDBLOCK}};
    return JournalError{path, locked.error()};
  }
  std::vector<std::uint8_t> bytes(size);
  const auto read = platform::read_exactly(descriptor, std::as_writable_bytes(std::span(bytes)),
                                           std::uint64_t{0}, calls);
  if (!read) return JournalError{path, read.error()};
  // Fewer bytes than `size` may have been read. Without this the zeros left in the buffer would be
  // decoded as journal content.
  bytes.resize(*read);
  const auto outline = outline_run(bytes);
  if (!outline) return not_a_journal(path);
  // The record goes after the last whole one: behind what a killed run left half written,
  // it would never be read.
  if (outline->valid_bytes < bytes.size()) {
    // Cut first, because a record shorter than the leftover would leave some of it behind. With
    // 500 bytes of which 480 are valid, the file is cut to 480 and the record starts at offset
    // 480.
    if (const auto cut = calls.truncate(descriptor, outline->valid_bytes); !cut)
      return JournalError{path, cut.error()};
  }
  std::vector<std::uint8_t> record;
  encode_undone(record, when);
  if (const auto written = platform::write_all(descriptor, std::as_bytes(std::span(record)),
                                               outline->valid_bytes, calls);
      !written)
    return JournalError{path, written.error()};
  // Done is returned only after the sync has succeeded. If it fails, the record may already be in
  // the file although the caller gets an error.
  if (const auto synced = calls.sync_data(descriptor); !synced)
    return JournalError{path, synced.error()};
  return Done{};
}

Result<Done, JournalError> prune_runs(platform::HostCalls& calls, const std::string& directory_path,
                                      std::size_t keep) {
  const std::string directory = without_trailing_slashes(directory_path);
  auto numbers = numbers_newest_first(calls, directory);
  if (!numbers) return std::move(numbers).error();
  // The newest `keep` journals by number are kept; only the files this program could
  // have made count, and only they are removed.
  std::size_t kept = 0;
  for (const std::uint64_t number : *numbers) {
    const std::string path = journal_file_path(directory, number);
    // The link itself is examined, not its target, so a symbolic link fails the S_ISREG test below
    // and is neither counted nor removed.
    const auto named = calls.link_status(path.c_str());
    if (!named) {
      if (named.error().error == ENOENT) continue;  // removed meanwhile
      return JournalError{path, named.error()};
    }
    if (!S_ISREG(named->st_mode)) continue;  // not a journal this program made
    // With keep = 2 and journals 9, 7 and 4, the first two are kept and 4 goes on to removal. If 7
    // is a directory it takes no place, and 4 is kept.
    if (kept < keep) {
      ++kept;
      continue;
    }
    std::uint64_t size = 0;
    // Opened only to have a descriptor to lock. `file` lives to the end of this pass, so the lock
    // is still held while the name is removed.
    auto file = open_journal_file(calls, path, O_RDONLY, size);
    if (!file) {
      if (not_a_run(file.error())) continue;
      return std::move(file).error();
    }
    // A run still under way (one of many started side by side) keeps its journal.
    if (const auto locked = calls.lock_descriptor(file->get(), LOCK_EX | LOCK_NB); !locked) {
      if (locked.error().error == EWOULDBLOCK) continue;
      return JournalError{path, locked.error()};
    }
    // ENOENT means the journal has gone meanwhile, which is the result wanted. Any other failure
    // stops the pruning, and the journals already removed stay removed.
    if (const auto removed = calls.remove_file(path.c_str());
        !removed && removed.error().error != ENOENT)
      return JournalError{path, removed.error()};
  }
  return Done{};
}

}  // namespace quillmark::journal
