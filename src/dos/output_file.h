// A file opened for writing by an output redirection, and the rules for which existing
// files such a redirection may change at all. ">" writes a new file beside its target and
// moves it into the target's place; ">>" writes on at the end of the target itself.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dos/dos_files.h"
#include "host/host_calls.h"
#include "host/owned_descriptor.h"

namespace quillmark::platform {

/// Whether `entry` is another user's in a sticky directory (such as /tmp), where it is
/// theirs to remove or replace, as the kernel has it for everyone but root.
bool is_others_in_sticky_directory(const struct stat& entry, const struct stat& directory,
                                   uid_t user);

/// Whether a redirection may change the existing entry `target` (as lstat gave it) in a
/// directory (as stat gave it), for `user`: only a regular file that is no symbolic link,
/// has no other hard link, has a write permission bit, and is not another user's file in a
/// sticky directory. Devices are reached by their DOS names (NUL, CON), never by a path.
bool may_redirect_into(const struct stat& target, const struct stat& directory, uid_t user);

/// The file an output redirection writes. Made by `HostDosFiles::open_for_writing`.
class OutputFile {
 public:
  /// The entry as it was judged. An inode number alone is not enough: one freed by a
  /// removal is soon given to the next file or link made, so the kind of file and its
  /// change time must match too.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t kind = 0;  // the S_IFMT bits
    timespec changed{};

    static Identity of(const struct stat& status) {
      return {status.st_dev, status.st_ino, static_cast<mode_t>(status.st_mode & S_IFMT),
              status.st_ctim};
    }
    bool same_as(const struct stat& status) const {
      return status.st_dev == device && status.st_ino == inode &&
             (status.st_mode & S_IFMT) == kind && status.st_ctim.tv_sec == changed.tv_sec &&
             status.st_ctim.tv_nsec == changed.tv_nsec;
    }
  };

  /// A device or a file written where it is: writing on is all there is to it.
  OutputFile(HostCalls& calls, OwnedDescriptor descriptor)
      : calls_(&calls), descriptor_(std::move(descriptor)) {}
  /// The null device without a descriptor, for a writer that drops the bytes itself.
  static OutputFile dropping(HostCalls& calls) {
    OutputFile file(calls, OwnedDescriptor());
    file.drops_output_ = true;
    return file;
  }
  /// A new file at `temporary` that is to take the place of `target`: of the entry with
  /// `replaced` as its identity, or of no entry at all when there is none.
  OutputFile(HostCalls& calls, OwnedDescriptor descriptor, std::string temporary,
             std::string target, std::optional<Identity> replaced);

  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int descriptor() const { return descriptor_.get(); }
  /// Whether this is the null device without a descriptor: its writer drops what it has.
  bool drops_output() const { return drops_output_; }

  /// Moves a new file into its target's place, if the target is still the entry it was
  /// when the file was opened (`access_denied` otherwise, and the new file is removed).
  /// The descriptor stays open. Nothing to do for a file written where it is.
  DosError put_in_place();
  /// Closes the file and puts it in place: the end of a writing that went well. On a
  /// failure nothing of a new file is left.
  DosError finish();

 private:
  HostCalls* calls_;
  OwnedDescriptor descriptor_;
  std::string temporary_;  // empty: written where it is, or already in place
  std::string target_;
  std::optional<Identity> replaced_;
  bool drops_output_ = false;
};

}  // namespace quillmark::platform
