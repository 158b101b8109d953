// The file that the `<` of the bundled archiver's commands names, held open from one
// command to the next while its name provably still reaches the same file, so that a run
// handing one comment file to thousands of archives opens it once. Its bytes are read
// afresh, from its start, for every command: only the opening is saved.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "archiver/archiver.h"
#include "dos/host_dos_files.h"
#include "host/host_calls.h"
#include "host/owned_descriptor.h"

namespace quillmark::interpreter {

/// One held input file, made once for a run of commands carried out in one process.
class HeldInput {
 public:
  explicit HeldInput(platform::HostCalls& calls) : calls_(calls) {}
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  /// The input a command's `<` names, to be read as `reading` says: the held file while
  /// the name reaches the same regular file (device and inode) with the same change time
  /// (so its permissions are still those it was opened with), else the file opened now as
  /// `<` opens it and, when it is a regular file, held in place of the last one. What is
  /// no regular file (a FIFO, NUL) is opened for this command alone, in `owned`.
  struct Input {
    int descriptor = -1;
    archiver::InputReading reading = archiver::InputReading::onward;
    platform::OwnedDescriptor owned;
  };
  platform::DosResult<Input> open(platform::HostDosFiles& files, std::string_view path);

 private:
  platform::HostCalls& calls_;
  std::string host_path_;
  platform::OwnedDescriptor held_;
  struct stat identity_ {};
};

}  // namespace quillmark::interpreter
