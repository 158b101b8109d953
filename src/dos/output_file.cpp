// Output redirections' files.
#include "dos/output_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "dos/host_dos_errors.h"

namespace quillmark::platform {

bool is_others_in_sticky_directory(const struct stat& entry, const struct stat& directory,
                                   uid_t user) {
  return (directory.st_mode & S_ISVTX) != 0 && entry.st_uid != user;
}

bool may_redirect_into(const struct stat& target, const struct stat& directory, uid_t user) {
  if (!S_ISREG(target.st_mode) || target.st_nlink != 1) return false;
  if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return !is_others_in_sticky_directory(target, directory, user);
}

OutputFile::OutputFile(HostCalls& calls, OwnedDescriptor descriptor, std::string temporary,
                       std::string target, std::optional<Identity> replaced)
    : calls_(&calls),
      descriptor_(std::move(descriptor)),
      temporary_(std::move(temporary)),
      target_(std::move(target)),
      replaced_(replaced) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : calls_(other.calls_),
      descriptor_(std::move(other.descriptor_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)),
      replaced_(other.replaced_),
      drops_output_(other.drops_output_) {}

OutputFile::~OutputFile() {
  // A new file that never took its place is not left behind.
  if (!temporary_.empty()) calls_->remove_file(temporary_.c_str());
}

DosError OutputFile::put_in_place() {
  if (temporary_.empty()) return DosError::none;
  const std::string temporary = std::exchange(temporary_, {});
  const auto give_up = [&](DosError error) {
    calls_->remove_file(temporary.c_str());
    return error;
  };
  const HostResult<struct stat> now = calls_->link_status(target_.c_str());
  HostResult<> moved = Done{};
  if (replaced_) {
    // Still the entry that was judged, or a newcomer that was not: then nothing is moved.
    if (!now || !replaced_->same_as(*now)) return give_up(DosError::access_denied);
    moved = calls_->rename_file(temporary.c_str(), target_.c_str());
  } else {
    if (now) return give_up(DosError::access_denied);
    moved = calls_->rename_file(temporary.c_str(), target_.c_str(), RENAME_NOREPLACE);
    // A file system without the flag: the look just taken has to do.
    if (!moved && (moved.error().error == EINVAL || moved.error().error == ENOSYS))
      moved = calls_->rename_file(temporary.c_str(), target_.c_str());
    if (!moved && moved.error().error == EEXIST) return give_up(DosError::access_denied);
  }
  if (!moved) return give_up(dos_error_from_host(moved.error(), HostOperation::write));
  return DosError::none;
}

DosError OutputFile::finish() {
  // A file system that reports a failed write only when the file is closed is heard too.
  const int descriptor = descriptor_.release();
  if (descriptor >= 0) {
    if (const HostResult<> closed = calls_->close_file(descriptor); !closed) {
      if (!temporary_.empty()) calls_->remove_file(std::exchange(temporary_, {}).c_str());
      return dos_error_from_host(closed.error(), HostOperation::write);
    }
  }
  return put_in_place();
}

}  // namespace quillmark::platform
