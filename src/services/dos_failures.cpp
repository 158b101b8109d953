// DOS error codes to the failures of the fault table and of the file operations.
#include "services/dos_failures.h"

namespace quillmark::services {

using platform::DosError;

// The operations below ask this table first and judge for themselves only what it leaves open.
std::optional<Failure> fault_failure(DosError error) {
  switch (error) {
    case DosError::sharing_violation:
    case DosError::lock_violation:
    case DosError::write_protected:
      return Failure::permission_denied;
    case DosError::unknown_unit:
      return Failure::device_unavailable;
    case DosError::out_of_paper:
      return Failure::out_of_paper;
    case DosError::write_fault:
      return Failure::device_fault;
    case DosError::drive_not_ready:
      return Failure::disk_not_ready;
    case DosError::unknown_media:
      return Failure::disk_media_error;
    case DosError::crc_error:
    case DosError::seek_error:
    case DosError::sector_not_found:
    case DosError::read_fault:
    case DosError::general_failure:
      return Failure::device_io_error;
    // Codes such as access_denied and path_not_found land here on purpose: their meaning depends
    // on the operation. A DosError not listed above is likewise treated as no fault.
    default:
      return std::nullopt;
  }
}

Failure open_failure(DosError error) {
  if (std::optional<Failure> fault = fault_failure(error)) return *fault;
  switch (error) {
    case DosError::path_not_found:
      return Failure::path_not_found;
    // Reached because access_denied is not in the fault table, whereas a write-protected disk has
    // already become permission_denied above.
    case DosError::access_denied:
      return Failure::path_file_access_error;
    default:
      return Failure::file_not_found;
  }
}

Failure read_failure(DosError error) {
  // No ordinary refusal is told apart here: even access_denied becomes a device error.
  return fault_failure(error).value_or(Failure::device_io_error);
}

// Unlike an open, a search does not report a missing path separately: path_not_found becomes
// file_not_found.
Failure find_failure(DosError error) {
  return fault_failure(error).value_or(Failure::file_not_found);
}

Failure remove_failure(DosError error) {
  if (std::optional<Failure> fault = fault_failure(error)) return *fault;
  // A missing path is not told apart from a missing file here either.
  return error == DosError::access_denied ? Failure::path_file_access_error
                                          : Failure::file_not_found;
}

}  // namespace quillmark::services
