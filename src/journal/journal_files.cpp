// The journal directory's names and checks.
#include "journal/journal_files.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstddef>
#include <span>

#include "host/descriptor_io.h"

namespace quillmark::journal {
namespace {

// Turns run numbers into file names such as "12.journal" and back, and opens the journal directory
// and its files behind checks. A failure comes back as a JournalError holding the path and either
// the host's own error or a refusal worded here. run_numbers filters a directory listing through
// run_number, and read_journal_file builds on open_journal_file, which checks the descriptor it
// has opened and reports the size found there. No state is kept between calls.
constexpr std::string_view journal_suffix = ".journal";
constexpr std::size_t most_digits = 18;  // below 2^63, so that the next number fits too

JournalError refusal(const std::string& path, std::string_view cause, int error) {
  return JournalError{path, platform::HostError{cause, error}};
}

}  // namespace

std::optional<std::uint64_t> run_number(std::string_view file_name) {
  if (!file_name.ends_with(journal_suffix)) return std::nullopt;
  const std::string_view digits = file_name.substr(0, file_name.size() - journal_suffix.size());
  // The empty test must come first, as digits[0] needs a character. Refusing a leading zero gives
  // a number one spelling, so journal_file_path rebuilds the very name that was read:
  // "012.journal" is not run 12, and "0.journal" is no run.
  if (digits.empty() || digits.size() > most_digits || digits[0] == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // "12" goes 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12; the digit limit above keeps this from
    // overflowing.
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return number;
}

std::string run_id(std::uint64_t number) {
  return std::to_string(number);
}

std::string journal_file_path(const std::string& directory, std::uint64_t number) {
  return directory + "/" + run_id(number) + std::string(journal_suffix);
}

Result<platform::OwnedDescriptor, JournalError> open_journal_directory(platform::HostCalls& calls,
                                                                       const std::string& path) {
  // The name is looked at first, for the plain reason; the open directory is what is
  // trusted, whatever the name reaches by then.
  const auto named = calls.link_status(path.c_str());
  if (!named) return JournalError{path, named.error()};
  if (S_ISLNK(named->st_mode))
    return refusal(path, "the journal directory is a symbolic link", ELOOP);
  // If the name has become a link since the look above, O_NOFOLLOW makes this open fail instead of
  // following it.
  const auto opened =
      calls.open_file(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!opened) return JournalError{path, opened.error()};
  platform::OwnedDescriptor directory(*opened);
  // Asked of the descriptor, not the path, so the type, owner and mode below are those of the
  // directory actually opened.
  const auto status = calls.descriptor_status(directory.get());
  if (!status) return JournalError{path, status.error()};
  if (!S_ISDIR(status->st_mode))
    return refusal(path, "the journal directory is not a directory", ENOTDIR);
  if (status->st_uid != calls.effective_user())
    return refusal(path, "the journal directory belongs to another user", EPERM);
  // Either write bit is enough to refuse: mode 0755 passes, 0775 does not.
  if ((status->st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return refusal(path, "the journal directory may be written by other users", EPERM);
  return directory;
}

Result<std::vector<std::uint64_t>, JournalError> run_numbers(platform::HostCalls& calls,
                                                             const std::string& directory) {
  const auto names = calls.list_directory(directory.c_str());
  if (!names) return JournalError{directory, names.error()};
  std::vector<std::uint64_t> numbers;
  for (const std::string_view name : *names) {
    // Files with other names are passed over without an error.
    if (const auto number = run_number(name)) numbers.push_back(*number);
  }
  return numbers;
}

Result<platform::OwnedDescriptor, JournalError> open_journal_file(platform::HostCalls& calls,
                                                                  const std::string& path,
                                                                  int flags, std::uint64_t& size) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the regular-file
  // check below then refuses it.
  const auto opened = calls.open_file(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (!opened) return JournalError{path, opened.error()};
  platform::OwnedDescriptor file(*opened);
  const auto status = calls.descriptor_status(file.get());
  if (!status) return JournalError{path, status.error()};
  if (!S_ISREG(status->st_mode)) return refusal(path, "not a regular file", EINVAL);
  size = static_cast<std::uint64_t>(status->st_size);
  // `size` is already set when this refuses, so it means something only on success. The limit also
  // bounds the buffer read_journal_file allocates from it.
  if (size > largest_journal_bytes)
    return refusal(path, "larger than a journal can be (2 GiB)", EFBIG);
  return file;
}

Result<std::vector<std::uint8_t>, JournalError> read_journal_file(platform::HostCalls& calls,
                                                                  const std::string& path,
                                                                  UnderWay under_way) {
  std::uint64_t size = 0;
  auto file = open_journal_file(calls, path, O_RDONLY, size);
  if (!file) return std::move(file).error();
  if (under_way == UnderWay::refuse) {
    // A shared lock cannot be had while another open of the file holds an exclusive one, and
    // LOCK_NB reports that at once instead of waiting. Only EWOULDBLOCK refuses the journal; after
    // another locking error the read goes on.
    const auto locked = calls.lock_descriptor(file->get(), LOCK_SH | LOCK_NB);
    if (!locked && locked.error().error == EWOULDBLOCK)
      return JournalError{path, platform::HostError{"the run is still under way", EWOULDBLOCK}};
  }
  std::vector<std::uint8_t> bytes(size);
  const auto read = platform::read_exactly(file->get(), std::as_writable_bytes(std::span(bytes)),
                                           std::uint64_t{0}, calls);
  if (!read) return JournalError{path, read.error()};
  bytes.resize(*read);  // shorter when it was cut meanwhile; longer is not read
  return bytes;
}

}  // namespace quillmark::journal
