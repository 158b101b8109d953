// Turning a file name as the user or the program gives it into the full upper-case DOS path
// that identifies the file: drive, directories from the root, and an 8.3 name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/result.h"

namespace quillmark::services {

/// The longest resolved path there can be.
inline constexpr std::size_t resolved_path_limit = 129;

/// Whether the last component of a resolved name holds "*" or "?".
enum class Wildcards : std::uint8_t { none, in_last_component };

struct ResolvedName {
  std::string path;  // "C:\HOME\ME\LIST.TXT"; ends in "\" only at a drive's root
  Wildcards wildcards = Wildcards::none;
  friend bool operator==(const ResolvedName&, const ResolvedName&) = default;
};

/// The current directory of a drive as DOS reports it ("HOME\ME", empty at the root), or
/// nothing when there is no such drive.
using CurrentDirectoryOf = std::function<std::optional<std::string>(char drive)>;

/// Resolves `name` against the current drive and the current directories. The failure is
/// "Device unavailable" for a relative name on a drive without a current directory, and
/// "Bad file name" for a forbidden character, a misplaced "." or "..", or a path past 129
/// characters. Pure: nothing is looked up on disk but the current directory.
Result<ResolvedName, Failure> resolve_file_name(std::string_view name, char current_drive,
                                                const CurrentDirectoryOf& current_directory);

}  // namespace quillmark::services
