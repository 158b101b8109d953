// The working directory's lock: flock(2) on a descriptor of the directory, so that no file
// is made for it and none can be planted in its place.
#include "dos/working_directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "dos/redirection_temporaries.h"

namespace quillmark::platform {

Result<WorkingDirectoryLock, WorkingDirectoryLock::Refusal> WorkingDirectoryLock::take(
    HostCalls& calls) {
  const HostResult<std::string> where = calls.working_directory();
  const std::string name = where ? *where : std::string(".");
  // Close on exec: a program the run starts, which may outlive it, does not keep the lock.
  const HostResult<int> opened = calls.open_file(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!opened) {
    return Refusal{"quillmark: cannot lock the working directory " + name + ": " +
                   host_error_message(opened.error())};
  }
  OwnedDescriptor directory(*opened);
  const HostResult<> locked = calls.lock_descriptor(directory.get(), LOCK_EX | LOCK_NB);
  if (!locked && locked.error().error == EWOULDBLOCK) {
    return Refusal{"quillmark: another run is working in " + name +
                   "; only one at a time may use its NAMES.TMP"};
  }
  if (!locked) {
    return Refusal{"quillmark: cannot lock the working directory " + name + ": " +
                   host_error_message(locked.error())};
  }
  remove_stray_redirection_temporaries(calls, ".");
  return WorkingDirectoryLock(std::move(directory));
}

}  // namespace quillmark::platform
