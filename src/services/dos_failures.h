// Which failure ends the program when the DOS file services refuse one of its operations.
#pragma once

#include <optional>

#include "core/failure.h"
#include "dos/dos_files.h"

namespace quillmark::services {

/// The failure for a disk or device fault (drive not ready, write protection, unreadable
/// sector, sharing or lock claims...), or nothing when `error` is not a fault but an
/// ordinary refusal that the operation itself judges.
std::optional<Failure> fault_failure(platform::DosError error);

/// The failure for a refused open for reading.
Failure open_failure(platform::DosError error);

/// The failure for a refused read: a fault by the fault table, anything else a device error.
Failure read_failure(platform::DosError error);

/// The failure for a refused search for files to delete.
Failure find_failure(platform::DosError error);

/// The failure for a refused deletion.
Failure remove_failure(platform::DosError error);

}  // namespace quillmark::services
