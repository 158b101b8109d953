// The hidden files that `>` redirections write before moving them into their targets'
// places: their names, which say whose they are, and the removal of those that a process
// killed while it wrote one (SIGKILL, a crash) left behind in the working directory.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/host_calls.h"

namespace quillmark::platform {

/// The name of the `number`th temporary of `process`: ".quillmark-PID-N", hidden from DIR
/// and from lookups.
std::string redirection_temporary_name(pid_t process, unsigned number);

/// The process whose temporary a name is: the PID of a name made by
/// redirection_temporary_name, nothing for any other name.
std::optional<pid_t> redirection_temporary_owner(std::string_view name);

/// Removes from `directory` the temporaries left by processes that are gone, and returns
/// how many. Only an entry that is one of ours in every respect goes: named so, a regular
/// file itself (a link is never followed or removed), with one link, this user's, and whose
/// process no longer exists or is this very process (which has made none yet, so one with
/// its number is an earlier process's). A live process's temporary, whoever's, stays.
/// Entries that cannot be looked at or removed stay too; the next run tries again.
///
/// For the run that holds the working directory's lock, before it makes any temporary of
/// its own: no other run is then at work there.
int remove_stray_redirection_temporaries(HostCalls& calls, const std::string& directory);

}  // namespace quillmark::platform
