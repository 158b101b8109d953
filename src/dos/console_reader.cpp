// Looking at a session's processes through /proc. Every failure means "not seen reading":
// the answer only decides when the cursor is shown.
#include "dos/console_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

namespace quillmark::platform {
namespace {

// A small /proc file, whole; empty when it cannot be read.
std::string proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::array<char, 512> buffer{};
  const ssize_t got = ::read(fd, buffer.data(), buffer.size() - 1);
  ::close(fd);
  return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : std::string();
}

bool is_terminal(const std::string& process, long fd, dev_t terminal) {
  struct stat status {};
  const std::string path = process + "/fd/" + std::to_string(fd);
  return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == terminal;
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

bool reads_terminal(const std::string& process, pid_t session, dev_t terminal) {
  // "pid (name) state ppid pgrp session ...": the name may hold anything, so the fields
  // are counted from the last parenthesis.
  std::string stat = proc_file(process + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  char* at = stat.data() + name_end + 3;
  std::strtol(at, &at, 10);  // ppid
  std::strtol(at, &at, 10);  // process group
  const long its_session = std::strtol(at, &at, 10);
  if (its_session != session || state != 'S') return false;

  // "number first-argument ...", or "running" for a process not in a call.
  const std::string call = proc_file(process + "/syscall");
  char* rest = nullptr;
  const long number = std::strtol(call.c_str(), &rest, 10);
  if (rest == call.c_str()) return false;
  switch (wait_of(number)) {
    case Wait::read_on_argument:
      return is_terminal(process, std::strtol(rest, nullptr, 16), terminal);
    case Wait::poll_on_input:
      return is_terminal(process, 0, terminal);
    case Wait::none:
      return false;
  }
  return false;
}

}  // namespace

bool session_reads_terminal(pid_t session, dev_t terminal) {
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
  if (!processes) return false;
  while (const dirent* entry = ::readdir(processes.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (reads_terminal(std::string("/proc/") + entry->d_name, session, terminal)) return true;
  }
  return false;
}

}  // namespace quillmark::platform
