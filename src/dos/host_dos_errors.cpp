// Host errno values as DOS errors.
#include "dos/host_dos_errors.h"

#include <cerrno>

namespace quillmark::platform {

// Folds many host errno values into fewer DOS errors, and words a DOS error as the host would. The
// way back is lossy: EPERM becomes access_denied, which then reads as EACCES. A DOS error added to
// the first switch needs a case in the second, or it gets EIO's text.
DosError dos_error_from_host(const HostError& failure, HostOperation operation) {
  const int error = failure.error;
  switch (error) {
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    // Reached when an O_EXCL create in open_for_writing meets an existing name; replacement
    // retries on EEXIST itself.
    case EEXIST:
      return DosError::access_denied;
    case EROFS:
      return DosError::write_protected;
    case ETXTBSY:
    case EBUSY:
      return DosError::sharing_violation;
    case ENOSPC:
    case EDQUOT:
      return DosError::disk_full;
    case EMFILE:
    case ENFILE:
      return DosError::too_many_open_files;
    case ENOMEM:
      return DosError::insufficient_memory;
    case EBADF:
      return DosError::invalid_handle;
    case EIO:
      // Only EIO depends on the operation; a lookup falls through to general_failure.
      if (operation == HostOperation::read) return DosError::read_fault;
      if (operation == HostOperation::write) return DosError::write_fault;
      return DosError::general_failure;
    default:
      return DosError::general_failure;
  }
}

std::string host_cause_text(DosError error) {
  switch (error) {
    case DosError::file_not_found:
    case DosError::path_not_found:
      return errno_text(ENOENT);
    case DosError::access_denied:
      return errno_text(EACCES);
    case DosError::write_protected:
      return errno_text(EROFS);
    case DosError::sharing_violation:
    case DosError::lock_violation:
      return errno_text(EBUSY);
    case DosError::disk_full:
      return errno_text(ENOSPC);
    case DosError::too_many_open_files:
      return errno_text(EMFILE);
    case DosError::insufficient_memory:
      return errno_text(ENOMEM);
    case DosError::invalid_handle:
      return errno_text(EBADF);
    // No errno above yields this error, so it carries its own words.
    case DosError::invalid_drive:
      return "no such drive (only C:, the host's root, is known)";
    // Read and write faults and general_failure end here, so an unlisted errno such as EINVAL also
    // reads as EIO.
    default:
      return errno_text(EIO);
  }
}

}  // namespace quillmark::platform
