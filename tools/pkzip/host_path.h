// Turning the DOS path the archiver is given into the host path it names. A stand-in for
// the shared DOS file services, kept apart so it can be replaced by them.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::pkzip {

/// The host path a DOS path names, or the one line that says why it names none.
struct HostPathResolution {
  std::string host_path;
  std::string refusal;  // empty when `host_path` is valid

  bool resolved() const { return refusal.empty(); }
};

/// Maps a DOS path on drive C: (or on no drive) to the host: C:\ is the host's root, a
/// relative path starts at `working_directory` (an absolute host path), either separator
/// works, "." and ".." are followed, and each component is matched without regard to case
/// against the entries of the host directory it lies in, read afresh. A component that
/// matches two host entries differing only in case is refused rather than guessed at; one
/// that matches none is kept as written, so that opening it reports it missing.
HostPathResolution dos_path_to_host(std::string_view dos_path,
                                    const std::string& working_directory);

}  // namespace quillmark::pkzip
