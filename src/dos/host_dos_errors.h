// The DOS error that a failed host call stands for.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_files.h"
#include "host/host_result.h"

namespace quillmark::platform {

/// What a failed host call was doing, where one errno means different DOS errors.
enum class HostOperation : std::uint8_t { lookup, read, write };

/// The DOS error for a host call's errno: ENOENT file not found; ENOTDIR path not found;
/// EACCES, EPERM, EISDIR access denied; EROFS write-protected; ETXTBSY, EBUSY sharing
/// violation; ENOSPC disk full; EIO a read or write fault, or general failure; the rest
/// general failure.
DosError dos_error_from_host(const HostError& error, HostOperation operation);

/// The host's words for what a DOS error stands for, as the errno it comes from reads
/// ("No such file or directory" for file or path not found): all a DOS error keeps of it.
std::string host_cause_text(DosError error);

}  // namespace quillmark::platform
