// Looking at a session's processes through /proc. Every failure means "not seen reading":
// the answer only decides when the cursor is shown.
#include "dos/console_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "host/owned_descriptor.h"

namespace quillmark::platform {
namespace {

// A number after the blanks at the start of `text`, as the kernel writes them: decimal
// with an optional minus, or hexadecimal after "0x"; `text` moves on past it.
template <typename Number>
std::optional<Number> take_number(std::string_view& text, int base) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (base == 16) {
    if (!text.starts_with("0x")) return std::nullopt;
    text.remove_prefix(2);
  }
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// A small /proc file, whole; empty when it cannot be read.
std::string proc_file(HostCalls& calls, const std::string& path) {
  const HostResult<int> opened = calls.open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!opened) return {};
  const OwnedDescriptor file(*opened);
  std::array<char, 512> buffer{};
  const HostResult<std::size_t> got = calls.read_file(file.get(), buffer.data(), buffer.size());
  return got ? std::string(buffer.data(), *got) : std::string();
}

bool is_terminal(HostCalls& calls, const std::string& process, long fd, dev_t terminal) {
  const std::string path = process + "/fd/" + std::to_string(fd);
  const HostResult<struct stat> status = calls.status(path.c_str());
  return status && S_ISCHR(status->st_mode) && status->st_rdev == terminal;
}

// The system calls a process waits in when it waits for its console's input.
enum class Wait { none, read_on_argument, poll_on_input };

Wait wait_of(long call) {
  switch (call) {
    case SYS_read:
    case SYS_readv:
    case SYS_pread64:
      return Wait::read_on_argument;
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_ppoll:
    case SYS_pselect6:
      return Wait::poll_on_input;
    default:
      return Wait::none;
  }
}

bool reads_terminal(HostCalls& calls, const std::string& process, pid_t session, dev_t terminal) {
  const std::optional<ProcessStatus> status =
      parse_process_status(proc_file(calls, process + "/stat"));
  if (!status || status->session != session || status->state != 'S') return false;
  const std::optional<BlockedCall> call =
      parse_blocked_call(proc_file(calls, process + "/syscall"));
  if (!call) return false;
  switch (wait_of(call->number)) {
    case Wait::read_on_argument:
      return call->first_descriptor >= 0 &&
             is_terminal(calls, process, call->first_descriptor, terminal);
    case Wait::poll_on_input:
      return is_terminal(calls, process, 0, terminal);
    case Wait::none:
      return false;
  }
  return false;
}

}  // namespace

std::optional<ProcessStatus> parse_process_status(std::string_view stat) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos || stat.size() - name_end < 4 ||
      stat[name_end + 1] != ' ' || stat[name_end + 3] != ' ')
    return std::nullopt;
  ProcessStatus status;
  status.state = stat[name_end + 2];
  std::string_view fields = stat.substr(name_end + 3);
  // The parent and the process group come before the session.
  if (!take_number<long>(fields, 10) || !take_number<long>(fields, 10)) return std::nullopt;
  const std::optional<long> session = take_number<long>(fields, 10);
  if (!session) return std::nullopt;
  status.session = *session;
  return status;
}

std::optional<BlockedCall> parse_blocked_call(std::string_view syscall) {
  const std::optional<long> number = take_number<long>(syscall, 10);
  if (!number) return std::nullopt;
  BlockedCall call;
  call.number = *number;
  if (const auto argument = take_number<unsigned long>(syscall, 16);
      argument && *argument <= static_cast<unsigned long>(std::numeric_limits<int>::max()))
    call.first_descriptor = static_cast<int>(*argument);
  return call;
}

bool session_reads_terminal(pid_t session, dev_t terminal, HostCalls& calls) {
  const HostResult<DirectoryNames> processes = calls.list_directory("/proc");
  if (!processes) return false;
  for (const std::string_view name : *processes) {
    if (name.empty() || name[0] < '1' || name[0] > '9') continue;
    if (reads_terminal(calls, "/proc/" + std::string(name), session, terminal)) return true;
  }
  return false;
}

}  // namespace quillmark::platform
