// One run per working directory: an advisory lock on the working directory itself, held for
// the whole run and let go by the kernel when the process ends however it ends. Two runs
// in one directory would share NAMES.TMP and read each other's listings.
#pragma once

#include <string>

#include "core/result.h"
#include "host/host_calls.h"
#include "host/owned_descriptor.h"

namespace quillmark::platform {

/// The lock, held while the object lives.
class WorkingDirectoryLock {
 public:
  /// Why the lock could not be taken: another run holds it, or the host refused.
  struct Refusal {
    /// One line for standard error, without its line end.
    std::string message;
  };

  /// Takes the lock on the working directory without waiting for it. Once it holds it,
  /// it removes the temporaries that `>` redirections of processes now gone left there
  /// (see redirection_temporaries.h), so that a run killed while DIR wrote its listing
  /// leaves nothing behind for long.
  static Result<WorkingDirectoryLock, Refusal> take(HostCalls& calls = host_calls());

 private:
  explicit WorkingDirectoryLock(OwnedDescriptor directory) : directory_(std::move(directory)) {}

  OwnedDescriptor directory_;
};

}  // namespace quillmark::platform
