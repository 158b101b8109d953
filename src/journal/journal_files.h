// The files of the journal directory: how a run's journal is named, the checks the
// directory must pass before a journal is written or trusted there, and reading one back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "host/host_calls.h"
#include "host/owned_descriptor.h"
#include "journal/run_journal.h"

namespace quillmark::journal {

/// The number of the run whose journal `file_name` is ("12.journal": 12); nullopt for a
/// name not of that form (no sign, no leading zero, at most 18 digits).
std::optional<std::uint64_t> run_number(std::string_view file_name);
/// The id of run `number`, and its file's host path in `directory`.
std::string run_id(std::uint64_t number);
std::string journal_file_path(const std::string& directory, std::uint64_t number);

/// Opens the journal directory for reading, refusing one that is a symbolic link, is not
/// a directory, is not the user's or may be written by other users.
Result<platform::OwnedDescriptor, JournalError> open_journal_directory(platform::HostCalls& calls,
                                                                       const std::string& path);

/// The numbers of the runs whose journals are in `directory`, in no particular order.
Result<std::vector<std::uint64_t>, JournalError> run_numbers(platform::HostCalls& calls,
                                                             const std::string& directory);

/// Opens a journal file with `flags` (O_NOFOLLOW added) and checks that it is a regular
/// file of at most `largest_journal_bytes`; its size in `size`.
Result<platform::OwnedDescriptor, JournalError> open_journal_file(platform::HostCalls& calls,
                                                                  const std::string& path,
                                                                  int flags, std::uint64_t& size);

/// Whether a journal its run still holds locked (a run under way) is read, or refused with
/// EWOULDBLOCK, as taking it back would race the run.
enum class UnderWay : bool { read, refuse };

/// The bytes of a journal file, opened as open_journal_file opens it.
Result<std::vector<std::uint8_t>, JournalError> read_journal_file(
    platform::HostCalls& calls, const std::string& path, UnderWay under_way = UnderWay::read);

}  // namespace quillmark::journal
