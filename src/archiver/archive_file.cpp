// The name is looked up once, into a descriptor that opens nothing (O_PATH); only a regular
// file is then opened, through that descriptor, so a device or a FIFO put in its place at any
// moment is never opened, since opening one can have effects of its own. The lock is flock's:
// shared for a read, exclusive for a change, so a read never sees a change half made.
#include "archiver/archive_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <optional>

#include "host/descriptor_io.h"

namespace quillmark::archiver {

using platform::HostCalls;
using platform::HostError;
using platform::HostResult;

std::string describe_error(const HostError& error) {
  return platform::errno_text(error.error);
}

namespace {

bool is_permission_error(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

ArchiveRefusal open_refusal(const std::string& name, const HostError& error, ArchiveAccess access) {
  switch (error.error) {
    case ENOENT:
    case ENOTDIR:
      return {name + " was not found", "not found"};
    case EISDIR:
      return {name + " is a directory, not a ZIP archive", "a directory, not a ZIP archive"};
    default:
      break;
  }
  if (is_permission_error(error.error)) {
    if (access == ArchiveAccess::read) return read_refusal(name, error);
    return {name + " may not be written: " + describe_error(error),
            "may not be written: " + describe_error(error)};
  }
  return {"cannot open " + name + ": " + describe_error(error),
          "cannot be opened: " + describe_error(error)};
}

// The archive was reached and found a regular file; opening it may still be refused.
ArchiveRefusal reopen_refusal(const std::string& name, const HostError& error,
                              ArchiveAccess access) {
  if (is_permission_error(error.error)) return open_refusal(name, error, access);
  return {"cannot open " + name + ": " + platform::host_error_message(error),
          "cannot be opened: " + platform::host_error_message(error)};
}

/// Why a file of this kind is not an archive: nothing for a regular file.
std::optional<ArchiveRefusal> kind_refusal(const struct stat& status, const std::string& name) {
  if (S_ISDIR(status.st_mode))
    return ArchiveRefusal{name + " is a directory, not a ZIP archive",
                          "a directory, not a ZIP archive"};
  if (!S_ISREG(status.st_mode)) {
    return ArchiveRefusal{name + " is not a regular file, so not a ZIP archive",
                          "not a regular file, so not a ZIP archive"};
  }
  return std::nullopt;
}

/// Takes the archive's lock, waiting up to `wait_ms` for another holder to let go;
/// EWOULDBLOCK when it did not.
HostResult<> wait_for_lock(HostCalls& calls, OpenArchive& archive, int operation, int wait_ms,
                           const platform::InterruptCheck* interrupt) {
  constexpr int step_ms = 10;
  for (int waited_ms = 0;; waited_ms += step_ms) {
    const HostResult<> locked = archive.lock(operation | LOCK_NB);
    if (locked || locked.error().error != EWOULDBLOCK || waited_ms >= wait_ms) return locked;
    if (interrupt != nullptr && interrupt->interrupted()) return locked;
    // A poll of no descriptors is a pause.
    const HostResult<int> paused = calls.wait_until_ready({}, step_ms);
    if (!paused && paused.error().error != EINTR) return paused.error();
  }
}

/// Why the archive held is not the one its name reaches: nothing when it is.
std::optional<ArchiveRefusal> reach_refusal(HostCalls& calls, const ArchiveOpening& opening,
                                            const struct stat& locked) {
  const HostResult<struct stat> named = calls.status(opening.host_path.c_str());
  if (!named) return open_refusal(opening.display_name, named.error(), opening.access);
  if (named->st_dev != locked.st_dev || named->st_ino != locked.st_ino) {
    return ArchiveRefusal{
        opening.display_name +
            " was replaced by another file while it was opened; it was left unchanged",
        "replaced by another file while it was opened"};
  }
  return std::nullopt;
}

}  // namespace

OpenArchive::~OpenArchive() {
  if (descriptor_ >= 0) static_cast<void>(calls_->close_file(descriptor_));
}

HostResult<> OpenArchive::read_exactly(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  const HostResult<std::size_t> count =
      platform::read_exactly(descriptor_, std::as_writable_bytes(buffer), offset, *calls_);
  if (!count) return count.error();
  if (*count < buffer.size()) return HostError{"pread", EIO};  // it changed under us
  return platform::Done{};
}

HostResult<> OpenArchive::write_all(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return platform::write_all(descriptor_, std::as_bytes(bytes), offset, *calls_);
}

HostResult<> OpenArchive::grow(std::uint64_t old_size, std::uint64_t new_size) {
  const HostResult<> kept =
      calls_->reserve_keeping_size(descriptor_, old_size, new_size - old_size);
  if (kept) return calls_->truncate(descriptor_, new_size);
  if (kept.error().error != EOPNOTSUPP && kept.error().error != ENOSYS) return kept;
  return calls_->reserve(descriptor_, old_size, new_size - old_size);
}

HostResult<> OpenArchive::lock(int operation) {
  return calls_->lock_descriptor(descriptor_, operation);
}

HostResult<> OpenArchive::truncate(std::uint64_t length) {
  return calls_->truncate(descriptor_, length);
}

HostResult<> OpenArchive::set_times(const timespec (&times)[2]) {
  return calls_->set_times(descriptor_, times);
}

HostResult<struct stat> OpenArchive::status() {
  return calls_->descriptor_status(descriptor_);
}

Result<EndRecord, ArchiveFault> OpenArchive::locate_end(std::uint64_t size_bytes) {
  return locate_end_record(size_bytes, [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return read_exactly(offset, buffer);
  });
}

Result<LockedArchive, ArchiveRefusal> open_locked_archive(HostCalls& calls,
                                                          const ArchiveOpening& opening) {
  const std::string& name = opening.display_name;
  const HostResult<int> path_descriptor =
      calls.open_file(opening.host_path.c_str(), O_PATH | O_CLOEXEC);
  if (!path_descriptor) return open_refusal(name, path_descriptor.error(), opening.access);
  const OpenArchive reached(calls, *path_descriptor);
  const HostResult<struct stat> named = calls.descriptor_status(*path_descriptor);
  if (!named) return read_refusal(name, named.error());
  if (auto refusal = kind_refusal(*named, name)) return *refusal;

  // O_NOATIME keeps our reads from touching the access time, so that a read or a refusal
  // leaves the times alone too; only the owner may ask for it, so others open without it.
  const int flags = (opening.access == ArchiveAccess::change ? O_RDWR : O_RDONLY) | O_CLOEXEC |
                    O_NOCTTY | O_NONBLOCK;
  HostResult<int> descriptor = calls.reopen(*path_descriptor, flags | O_NOATIME);
  if (!descriptor && descriptor.error().error == EPERM)
    descriptor = calls.reopen(*path_descriptor, flags);
  if (!descriptor) return reopen_refusal(name, descriptor.error(), opening.access);
  OpenArchive archive(calls, *descriptor);

  const int operation = opening.access == ArchiveAccess::change ? LOCK_EX : LOCK_SH;
  if (const HostResult<> locked =
          wait_for_lock(calls, archive, operation, opening.lock_wait_ms, opening.interrupt);
      !locked) {
    if (locked.error().error == EWOULDBLOCK) {
      return ArchiveRefusal{name + " is being changed by another program; it was left unchanged",
                            "being changed by another program"};
    }
    return ArchiveRefusal{"cannot lock " + name + ": " + describe_error(locked.error()),
                          "cannot be locked: " + describe_error(locked.error())};
  }
  // What the file is now that no other archiver can change it.
  const HostResult<struct stat> locked_status = archive.status();
  if (!locked_status) return read_refusal(name, locked_status.error());
  // A file put in the archive's place meanwhile (as a writer that makes a new copy does)
  // would never see a change made to the one held here.
  if (auto refusal = reach_refusal(calls, opening, *locked_status)) return *refusal;
  return LockedArchive{std::move(archive), *locked_status};
}

ArchiveRefusal archive_refusal(const std::string& name, const ArchiveFault& fault) {
  switch (fault.problem) {
    case ArchiveProblem::not_an_archive:
      return {name + " is not a ZIP archive", "not a ZIP archive"};
    case ArchiveProblem::damaged:
      return {name + " is a damaged ZIP archive", "a damaged ZIP archive"};
    case ArchiveProblem::spanned:
      return {name + " is part of an archive spanning several disks",
              "part of an archive spanning several disks"};
    case ArchiveProblem::unreadable:
      break;
  }
  return read_refusal(name, fault.read_error);
}

ArchiveRefusal read_refusal(const std::string& name, const HostError& error) {
  return {"cannot read " + name + ": " + describe_error(error),
          "cannot be read: " + describe_error(error)};
}

}  // namespace quillmark::archiver
