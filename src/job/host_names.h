// How the run's account names what the job was given as DOS paths: by the host's names,
// never by aliases, so that a user can find the file.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos_files.h"

namespace quillmark::job {

/// The host path of the longest leading part of `dos_path` that exists, followed by the
/// rest as it was typed ("/home/me/zips/nope" for C:\HOME\ME\ZIPS\NOPE\ when only NOPE is
/// missing). Trailing separators and blanks are dropped.
std::string host_form(const platform::DosFiles& files, std::string_view dos_path);

}  // namespace quillmark::job
