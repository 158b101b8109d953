// The temporaries of `>` redirections, and the removal of those left by processes gone.
#include "dos/redirection_temporaries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::platform {
namespace {

constexpr std::string_view temporary_prefix = ".quillmark-";

// A positive decimal number without a sign or leading zeros, as std::to_string writes one.
template <typename Number>
std::optional<Number> positive_number(std::string_view digits) {
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  Number value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Whether the process is gone: only ESRCH says so; a process of another user (EPERM), or
// any answer that is no answer, counts as there.
bool process_is_gone(HostCalls& calls, pid_t process) {
  if (process == ::getpid()) return true;  // this process has made none yet
  const HostResult<> asked = calls.send_signal(process, 0);
  return !asked && asked.error().error == ESRCH;
}

}  // namespace

std::string redirection_temporary_name(pid_t process, unsigned number) {
  return std::string(temporary_prefix) + std::to_string(process) + "-" + std::to_string(number);
}

std::optional<pid_t> redirection_temporary_owner(std::string_view name) {
  if (!name.starts_with(temporary_prefix)) return std::nullopt;
  name.remove_prefix(temporary_prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  if (!positive_number<unsigned>(name.substr(dash + 1))) return std::nullopt;
  return positive_number<pid_t>(name.substr(0, dash));
}

int remove_stray_redirection_temporaries(HostCalls& calls, const std::string& directory) {
  const HostResult<DirectoryNames> names = calls.list_directory(directory.c_str());
  if (!names) return 0;
  const std::string prefix = directory.ends_with('/') ? directory : directory + "/";
  int removed = 0;
  for (const std::string_view name : *names) {
    const std::optional<pid_t> owner = redirection_temporary_owner(name);
    if (!owner) continue;
    const std::string path = prefix + std::string(name);
    // The entry itself, never what a link leads to.
    const HostResult<struct stat> entry = calls.link_status(path.c_str());
    if (!entry || !S_ISREG(entry->st_mode) || entry->st_nlink != 1 || entry->st_uid != ::geteuid())
      continue;
    if (!process_is_gone(calls, *owner)) continue;
    if (calls.remove_file(path.c_str())) ++removed;
  }
  return removed;
}

}  // namespace quillmark::platform
