// Writing a run's journal: one file per run, appended to record by record, each append
// made durable before the archives it covers are changed.
#include "journal/run_journal.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/descriptor_io.h"
#include "journal/journal_files.h"

namespace quillmark::journal {
namespace {

// Side-by-side runs each take the next free number; past this many taken in a row,
// something other than runs is making the names.
constexpr int most_numbers_tried = 1000;

platform::HostResult<> sync_directory(platform::HostCalls& calls, const std::string& path) {
  const auto opened = calls.open_file(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!opened) return opened.error();
  const platform::OwnedDescriptor directory(*opened);
  return calls.sync(directory.get());
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `path` and its missing parents, each mode 0700 whatever the umask, each made
// durable in its parent. One that exists already is left as it is.
Result<Done, JournalError> make_directories(platform::HostCalls& calls, const std::string& path) {
  const auto named = calls.link_status(path.c_str());
  if (named) return Done{};
  if (named.error().error != ENOENT) return JournalError{path, named.error()};
  const std::string parent = parent_of(path);
  if (parent != path) {
    if (auto made = make_directories(calls, parent); !made) return made;
  }
  if (const auto made = calls.make_directory(path.c_str(), 0700); !made) {
    if (made.error().error == EEXIST) return Done{};  // made meanwhile by another run
    return JournalError{path, made.error()};
  }
  const auto opened =
      calls.open_file(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!opened) return JournalError{path, opened.error()};
  const platform::OwnedDescriptor directory(*opened);
  if (const auto mode = calls.change_mode(directory.get(), 0700); !mode)
    return JournalError{path, mode.error()};
  if (const auto synced = sync_directory(calls, parent); !synced)
    return JournalError{parent, synced.error()};
  return Done{};
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::span<const std::byte> as_bytes_of(std::span<const std::uint8_t> bytes) {
  return std::as_bytes(bytes);
}

}  // namespace

// Blobs whose bytes are held, up to this many bytes in all, are compared in memory; the
// others are read back from the journal when a blob's hash matches theirs.
constexpr std::uint64_t held_blob_bytes = 16u << 20;

struct RunJournal::Blobs {
  struct Blob {
    std::uint64_t offset = 0;  // of its bytes in the journal
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;  // when held
    bool held = false;
  };
  std::vector<Blob> written;
  std::unordered_multimap<std::size_t, BlobIndex> by_hash;
  std::uint64_t held = 0;
  std::vector<std::uint8_t> scratch;  // for reading back a blob that is not held
};

namespace {

std::size_t hash_of(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

Result<RunJournal, JournalError> RunJournal::start(platform::HostCalls& calls,
                                                   const std::string& directory_path,
                                                   const RunStart& run) {
  const std::string directory = without_trailing_slashes(directory_path);
  if (auto made = make_directories(calls, directory); !made) return std::move(made).error();
  auto opened_directory = open_journal_directory(calls, directory);
  if (!opened_directory) return std::move(opened_directory).error();
  const auto numbers = run_numbers(calls, directory);
  if (!numbers) return numbers.error();
  std::uint64_t number =
      numbers->empty() ? 1 : *std::max_element(numbers->begin(), numbers->end()) + 1;

  std::string path;
  int descriptor = -1;
  for (int tried = 0;; ++tried, ++number) {
    path = journal_file_path(directory, number);
    const auto made =
        calls.open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made) {
      descriptor = *made;
      break;
    }
    if (made.error().error != EEXIST || tried + 1 >= most_numbers_tried)
      return JournalError{path, made.error()};
  }
  // From here on the file is ours: a failure removes it again.
  RunJournal journal(calls, descriptor, run_id(number), path, 0);
  const auto fail = [&](const JournalError& error) -> Result<RunJournal, JournalError> {
    static_cast<void>(calls.remove_file(path.c_str()));
    return error;
  };
  if (const auto mode = calls.change_mode(descriptor, 0600); !mode)
    return fail({path, mode.error()});
  // Held while the run writes, so that no one else takes back or removes a run under way.
  if (const auto locked = calls.lock_descriptor(descriptor, LOCK_EX | LOCK_NB); !locked)
    return fail({path, locked.error()});
  std::vector<std::uint8_t> records;
  encode_header(records);
  encode_run_start(records, run.start_time, run.working_directory, run.list_file);
  if (const auto written = platform::write_all(descriptor, as_bytes_of(records), 0, calls);
      !written)
    return fail({path, written.error()});
  if (const auto synced = calls.sync(descriptor); !synced) return fail({path, synced.error()});
  if (const auto synced = calls.sync(opened_directory->get()); !synced)
    return fail({directory, synced.error()});
  journal.length_ = records.size();
  return journal;
}

RunJournal::RunJournal(platform::HostCalls& calls, int descriptor, std::string id, std::string path,
                       std::uint64_t length)
    : calls_(calls),
      descriptor_(descriptor),
      id_(std::move(id)),
      path_(std::move(path)),
      blobs_(std::make_unique<Blobs>()),
      length_(length) {}

RunJournal::RunJournal(RunJournal&& other) noexcept
    : calls_(other.calls_),
      descriptor_(std::exchange(other.descriptor_, -1)),
      id_(std::move(other.id_)),
      path_(std::move(other.path_)),
      blobs_(std::move(other.blobs_)),
      length_(other.length_),
      directory_(std::move(other.directory_)),
      broken_(std::move(other.broken_)) {}

RunJournal::~RunJournal() {
  if (descriptor_ >= 0) static_cast<void>(calls_.close_file(descriptor_));
}

Result<Done, JournalError> RunJournal::append(std::span<const std::uint8_t> records) {
  if (broken_) return JournalError{path_, *broken_};
  if (records.size() > largest_journal_bytes - length_)
    return JournalError{path_, platform::HostError{"the journal would be over 2 GiB", EFBIG}};
  if (const auto written = platform::write_all(descriptor_, as_bytes_of(records), length_, calls_);
      !written) {
    if (!calls_.truncate(descriptor_, length_)) broken_ = written.error();
    return JournalError{path_, written.error()};
  }
  // After a failed sync the kernel may have dropped the pages it could not write; whether
  // they reached the device is not known, so nothing is written after them.
  if (const auto synced = calls_.sync_data(descriptor_); !synced) {
    broken_ = synced.error();
    return JournalError{path_, synced.error()};
  }
  length_ += records.size();
  return Done{};
}

// Archives are gathered into records of up to this many, and records written once this
// many bytes are pending: a directory of any size costs little memory.
constexpr std::size_t archives_per_record = 2048;
constexpr std::size_t pending_bytes_written = 256 << 10;

struct RunJournal::Directory {
  std::uint64_t start = 0;                // the durable length when it began
  std::size_t blobs_before = 0;           // blobs written before it
  std::uint64_t written = 0;              // its bytes written so far, not yet durable
  std::vector<std::uint8_t> pending;      // whole records, not yet written
  std::vector<RecordedArchive> archives;  // of the record being filled
};

Result<BlobIndex, JournalError> RunJournal::blob_of(std::span<const std::uint8_t> bytes) {
  const std::size_t hash = hash_of(bytes);
  for (auto [at, end] = blobs_->by_hash.equal_range(hash); at != end; ++at) {
    const Blobs::Blob& blob = blobs_->written[at->second];
    if (blob.length != bytes.size()) continue;
    if (blob.held) {
      if (std::equal(bytes.begin(), bytes.end(), blob.bytes.begin())) return at->second;
      continue;
    }
    // Not held: read back from the file, where everything before it has been written.
    if (auto written = write_pending(); !written) return std::move(written).error();
    std::vector<std::uint8_t>& scratch = blobs_->scratch;
    scratch.resize(bytes.size());
    const auto read = platform::read_exactly(
        descriptor_, std::as_writable_bytes(std::span(scratch)), blob.offset, calls_);
    if (read && *read == bytes.size() && std::equal(bytes.begin(), bytes.end(), scratch.begin()))
      return at->second;
  }
  const std::size_t index = blobs_->written.size();
  if (index >= no_blob)
    return JournalError{path_, platform::HostError{"a journal of 4 billion comments", EFBIG}};
  Directory& directory = *directory_;
  // Archives gathered so far may refer to blobs before this one only: theirs go first.
  if (!directory.archives.empty()) {
    if (!encode_archives(directory.pending, directory.archives))
      return JournalError{path_, platform::HostError{"a journal record over 4 GiB", EFBIG}};
    directory.archives.clear();
  }
  const std::uint64_t offset =
      length_ + directory.written + directory.pending.size() + 5;  // past type and length
  if (!encode_blob(directory.pending, bytes))
    return JournalError{path_, platform::HostError{"a journal record over 4 GiB", EFBIG}};
  Blobs::Blob& blob = blobs_->written.emplace_back();
  blob.offset = offset;
  blob.length = bytes.size();
  if (blobs_->held + bytes.size() <= held_blob_bytes) {
    blob.bytes.assign(bytes.begin(), bytes.end());
    blob.held = true;
    blobs_->held += bytes.size();
  }
  blobs_->by_hash.emplace(hash, static_cast<BlobIndex>(index));
  return static_cast<BlobIndex>(index);
}

Result<Done, JournalError> RunJournal::write_pending() {
  Directory& directory = *directory_;
  if (!directory.archives.empty()) {
    if (!encode_archives(directory.pending, directory.archives))
      return JournalError{path_, platform::HostError{"a journal record over 4 GiB", EFBIG}};
    directory.archives.clear();
  }
  if (directory.pending.empty()) return Done{};
  const std::uint64_t at = length_ + directory.written;
  if (directory.pending.size() > largest_journal_bytes - at)
    return JournalError{path_, platform::HostError{"the journal would be over 2 GiB", EFBIG}};
  if (const auto written =
          platform::write_all(descriptor_, as_bytes_of(directory.pending), at, calls_);
      !written)
    return JournalError{path_, written.error()};
  directory.written += directory.pending.size();
  directory.pending.clear();
  return Done{};
}

JournalError RunJournal::abandon_directory(JournalError error) {
  const Directory& directory = *directory_;
  if (!broken_ && !calls_.truncate(descriptor_, length_)) broken_ = error.error;
  // Its blobs are not in the file: found again, they are written again.
  const std::size_t kept = directory.blobs_before;
  for (auto at = blobs_->by_hash.begin(); at != blobs_->by_hash.end();)
    at = at->second >= kept ? blobs_->by_hash.erase(at) : std::next(at);
  for (std::size_t index = kept; index < blobs_->written.size(); ++index)
    if (blobs_->written[index].held) blobs_->held -= blobs_->written[index].length;
  blobs_->written.resize(kept);
  directory_.reset();
  return error;
}

Result<Done, JournalError> RunJournal::begin_directory(
    const std::string& directory_host_path,
    std::optional<std::span<const std::uint8_t>> new_comment) {
  if (broken_) return JournalError{path_, *broken_};
  directory_ = std::make_unique<Directory>();
  directory_->start = length_;
  directory_->blobs_before = blobs_->written.size();
  RecordedDirectory directory;
  directory.host_path = directory_host_path;
  if (new_comment) {
    auto blob = blob_of(*new_comment);
    if (!blob) return abandon_directory(std::move(blob).error());
    directory.new_comment = *blob;
  }
  if (!encode_directory(directory_->pending, directory))
    return abandon_directory(
        JournalError{path_, platform::HostError{"a journal record over 4 GiB", EFBIG}});
  return Done{};
}

Result<Done, JournalError> RunJournal::add_archive(const std::string& name,
                                                   const archiver::ArchiveTail& tail) {
  if (!directory_) return JournalError{path_, platform::HostError{"no directory begun", EINVAL}};
  auto old_tail = blob_of(tail.comment_and_after);
  if (!old_tail) return abandon_directory(std::move(old_tail).error());
  RecordedArchive& recorded = directory_->archives.emplace_back();
  recorded.name = name;
  recorded.device = tail.status.st_dev;
  recorded.inode = tail.status.st_ino;
  recorded.size = static_cast<std::uint64_t>(tail.status.st_size);
  recorded.access_time = tail.status.st_atim;
  recorded.modification_time = tail.status.st_mtim;
  recorded.comment_length = tail.comment_length;
  recorded.old_tail = *old_tail;
  if (directory_->archives.size() >= archives_per_record) {
    if (!encode_archives(directory_->pending, directory_->archives))
      return abandon_directory(
          JournalError{path_, platform::HostError{"a journal record over 4 GiB", EFBIG}});
    directory_->archives.clear();
  }
  if (directory_->pending.size() >= pending_bytes_written) {
    if (auto written = write_pending(); !written)
      return abandon_directory(std::move(written).error());
  }
  return Done{};
}

Result<Done, JournalError> RunJournal::end_directory() {
  if (!directory_) return JournalError{path_, platform::HostError{"no directory begun", EINVAL}};
  if (auto written = write_pending(); !written)
    return abandon_directory(std::move(written).error());
  // After a failed sync the kernel may have dropped the pages it could not write; whether
  // they reached the device is not known, so nothing is written after them.
  if (const auto synced = calls_.sync_data(descriptor_); !synced) {
    broken_ = synced.error();
    return abandon_directory(JournalError{path_, synced.error()});
  }
  length_ += directory_->written;
  directory_.reset();
  return Done{};
}

Result<Done, JournalError> RunJournal::record_directory(
    const std::string& directory_host_path,
    std::optional<std::span<const std::uint8_t>> new_comment,
    std::span<const ArchiveToRecord> archives) {
  if (auto begun = begin_directory(directory_host_path, new_comment); !begun) return begun;
  for (const ArchiveToRecord& archive : archives) {
    if (auto added = add_archive(archive.name, archive.tail); !added) return added;
  }
  return end_directory();
}

Result<Done, JournalError> RunJournal::record_end(RunEnding ending, std::uint64_t changed,
                                                  std::uint64_t left) {
  std::vector<std::uint8_t> records;
  encode_end(records, ending, changed, left);
  return append(records);
}

}  // namespace quillmark::journal
