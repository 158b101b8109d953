// DOS paths to host paths for the archiver.
#include "archiver/host_path.h"

#include "host/utf8.h"

namespace quillmark::archiver {
namespace {

// Each wording is a predicate, because dos_path_to_host puts the path in front of it, as in
// "C:\A.ZIP was not found"; an error without a wording of its own shows its number.
std::string why(platform::DosError error) {
  using platform::DosError;
  switch (error) {
    case DosError::file_not_found:
      return "was not found";
    case DosError::path_not_found:
      return "lies in a directory that was not found";
    case DosError::invalid_drive:
      return "is on a drive that is not available";
    case DosError::access_denied:
      return "may not be opened";
    default:
      return "cannot be reached (DOS error " + std::to_string(static_cast<int>(error)) + ")";
  }
}

}  // namespace

RefusalOr<std::string> dos_path_to_host(const platform::HostDosFiles& files,
                                        std::string_view dos_path) {
  // A string_view can carry a NUL, but a host call that takes a C string would stop there and act
  // on a shorter name.
  if (dos_path.find('\0') != std::string_view::npos) {
    return Refusal{"the archive name holds a NUL character"};
  }
  platform::DosResult<std::string> result = files.host_path(dos_path);
  if (result) return std::move(*result);
  return Refusal{platform::printable_text(dos_path) + " " + why(result.error())};
}

}  // namespace quillmark::archiver
