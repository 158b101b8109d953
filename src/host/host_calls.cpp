// The host calls, made for real.
#include "host/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace quillmark::platform {
namespace {

// The result of a call that gives -1 and errno on failure.
template <typename Value>
HostResult<Value> checked(std::string_view call, long result, Value value) {
  // The caller builds the value even when the call failed, and it is dropped then. Building it
  // must therefore do no harm and leave errno alone, which is read only here.
  if (result < 0) return HostError{call, errno};
  return value;
}
HostResult<> checked(std::string_view call, long result) {
  return checked(call, result, Done{});
}
HostResult<std::size_t> counted(std::string_view call, ssize_t result) {
  // A result of -1 would turn into the largest size_t, so it becomes 0 first; checked still sees
  // the negative result and gives the error.
  return checked(call, result, static_cast<std::size_t>(result < 0 ? 0 : result));
}

}  // namespace

std::string errno_text(int error) {
  return std::strerror(error);
}

std::string host_error_message(const HostError& error) {
  return std::string(error.call) + ": " + errno_text(error.error);
}

HostResult<int> HostCalls::open_file(const char* path, int flags, unsigned mode) {
  // The mode counts only when the flags let open create a file, and the umask still applies to it.
  const int descriptor = ::open(path, flags, static_cast<mode_t>(mode));
  return checked("open", descriptor, descriptor);
}
// On Linux the descriptor is released even when close reports EINTR, so repeating the call could
// close a descriptor opened since.
HostResult<> HostCalls::close_file(int descriptor) {
  return checked("close", ::close(descriptor));
}
HostResult<int> HostCalls::duplicate(int descriptor) {
  // The 0 asks for the lowest free descriptor. The copy is closed on exec, which one made by plain
  // dup would not be.
  const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  return checked("fcntl", copy, copy);
}
HostResult<std::size_t> HostCalls::read_file(int descriptor, void* buffer, std::size_t size) {
  return counted("read", ::read(descriptor, buffer, size));
}
HostResult<std::size_t> HostCalls::write_file(int descriptor, const void* buffer,
                                              std::size_t size) {
  return counted("write", ::write(descriptor, buffer, size));
}
HostResult<std::size_t> HostCalls::read_file_at(int descriptor, void* buffer, std::size_t size,
                                                std::uint64_t offset) {
  return counted("pread", ::pread(descriptor, buffer, size, static_cast<off_t>(offset)));
}
HostResult<std::size_t> HostCalls::write_file_at(int descriptor, const void* buffer,
                                                 std::size_t size, std::uint64_t offset) {
  return counted("pwrite", ::pwrite(descriptor, buffer, size, static_cast<off_t>(offset)));
}
HostResult<> HostCalls::reserve(int descriptor, std::uint64_t offset, std::uint64_t length) {
  // posix_fallocate gives its error as the result rather than in errno.
  const int error =
      ::posix_fallocate(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length));
  if (error != 0) return HostError{"posix_fallocate", error};
  return Done{};
}
HostResult<> HostCalls::truncate(int descriptor, std::uint64_t length) {
  // A length beyond the present end makes the file longer, and the added bytes read as zeros.
  return checked("ftruncate", ::ftruncate(descriptor, static_cast<off_t>(length)));
}
HostResult<> HostCalls::set_times(int descriptor, const timespec (&times)[2]) {
  return checked("futimens", ::futimens(descriptor, times));
}
HostResult<struct stat> HostCalls::descriptor_status(int descriptor) {
  struct stat result {};
  // Called in a statement of its own because the order in which arguments are evaluated is not
  // fixed: inside the call of checked, result could be copied before fstat fills it.
  const int outcome = ::fstat(descriptor, &result);
  return checked("fstat", outcome, result);
}
HostResult<> HostCalls::sync(int descriptor) {
  return checked("fsync", ::fsync(descriptor));
}
HostResult<> HostCalls::sync_data(int descriptor) {
  return checked("fdatasync", ::fdatasync(descriptor));
}

HostResult<> HostCalls::remove_file(const char* path) {
  return checked("unlink", ::unlink(path));
}
HostResult<struct stat> HostCalls::status(const char* path) {
  struct stat result {};
  const int outcome = ::stat(path, &result);
  return checked("stat", outcome, result);
}
HostResult<struct stat> HostCalls::link_status(const char* path) {
  struct stat result {};
  // Unlike stat, this does not follow a symbolic link in the last part of the path but describes
  // the link itself.
  const int outcome = ::lstat(path, &result);
  return checked("lstat", outcome, result);
}
HostResult<struct statvfs> HostCalls::file_system_status(const char* path) {
  struct statvfs result {};
  const int outcome = ::statvfs(path, &result);
  return checked("statvfs", outcome, result);
}
HostResult<DirectoryNames> HostCalls::list_directory(const char* path) {
  DIR* directory = ::opendir(path);
  if (!directory) return HostError{"opendir", errno};
  DirectoryNames names;
  int error = 0;
  for (;;) {
    errno = 0;  // readdir's end and its failure differ only in errno
    const dirent* entry = ::readdir(directory);
    if (!entry) {
      // Kept in a local because closedir may change errno before the result is decided.
      error = errno;
      break;
    }
    // This view points into readdir's own storage, which the next readdir or closedir may reuse;
    // add copies the bytes before that happens.
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!names.add(name)) {
      // readdir itself did not fail here, but the full list is reported under its name, through
      // the same exit that closes the directory.
      error = EOVERFLOW;
      break;
    }
  }
  ::closedir(directory);
  // After an error the names gathered so far are dropped, so the caller gets a complete list or
  // none.
  if (error != 0) return HostError{"readdir", error};
  return names;
}
HostResult<std::string> HostCalls::working_directory() {
  char buffer[PATH_MAX];
  // A path that does not fit in the buffer with its closing null fails with ERANGE; it is not cut
  // short.
  if (!::getcwd(buffer, sizeof buffer)) return HostError{"getcwd", errno};
  return std::string(buffer);
}
HostResult<std::string> HostCalls::read_link(const char* path) {
  char buffer[PATH_MAX];
  // readlink writes no closing null, so the string is made from the returned length, with -1
  // turned into 0 first.
  const ssize_t length = ::readlink(path, buffer, sizeof buffer);
  return checked("readlink", length,
                 std::string(buffer, static_cast<std::size_t>(length < 0 ? 0 : length)));
}
HostResult<> HostCalls::make_directory(const char* path, unsigned mode) {
  return checked("mkdir", ::mkdir(path, static_cast<mode_t>(mode)));
}

HostResult<PseudoTerminalEnds> HostCalls::open_pseudo_terminal(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  PseudoTerminalEnds terminal;
  // On success the caller owns both descriptors. The null arguments leave out the terminal's name
  // and keep its default settings.
  if (::openpty(&terminal.master, &terminal.slave, nullptr, nullptr, &size) != 0)
    return HostError{"openpty", errno};
  return terminal;
}
HostResult<std::array<int, 2>> HostCalls::make_pipe(int flags) {
  std::array<int, 2> ends{-1, -1};
  return checked("pipe2", ::pipe2(ends.data(), flags), ends);
}
HostResult<> HostCalls::duplicate_onto(int descriptor, int target) {
  return checked("dup2", ::dup2(descriptor, target));
}
HostResult<int> HostCalls::wait_until_ready(std::span<pollfd> descriptors, int timeout_ms) {
  // What is ready is told in the revents of the caller's own entries. A negative timeout waits
  // without limit, and EINTR comes back as an error because nothing here retries.
  const int ready = ::poll(descriptors.data(), descriptors.size(), timeout_ms);
  return checked("poll", ready, ready);
}
HostResult<pid_t> HostCalls::wait_for_child(pid_t process, int options, int* status) {
  // Only negative results count as failure, so the 0 that WNOHANG gives for a running child
  // reaches the caller as a value.
  const pid_t ended = ::waitpid(process, status, options);
  return checked("waitpid", ended, ended);
}
HostError HostCalls::execute(const char* path, char* const* arguments, char* const* environment) {
  ::execve(path, arguments, environment);
  // No test is needed: a successful execve replaces the program and never gets here.
  return HostError{"execve", errno};
}
HostResult<> HostCalls::send_signal(pid_t process, int signal_number) {
  return checked("kill", ::kill(process, signal_number));
}
uid_t HostCalls::effective_user() {
  return ::geteuid();
}

HostResult<> HostCalls::rename_file(const char* from, const char* to, unsigned flags) {
  // Errors carry the name "rename", though the call made is renameat2.
  return checked("rename", ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags));
}
HostResult<> HostCalls::change_mode(int descriptor, unsigned mode) {
  return checked("fchmod", ::fchmod(descriptor, static_cast<mode_t>(mode)));
}
HostResult<> HostCalls::may_write(const char* path) {
  return checked("faccessat", ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS));
}
HostResult<> HostCalls::lock_descriptor(int descriptor, int operation) {
  // The lock belongs to the open file, not to the number: duplicates of the descriptor share it,
  // and it lasts until it is unlocked or the last of them is closed.
  return checked("flock", ::flock(descriptor, operation));
}
HostResult<> HostCalls::reserve_keeping_size(int descriptor, std::uint64_t offset,
                                             std::uint64_t length) {
  return checked("fallocate", ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE,
                                          static_cast<off_t>(offset), static_cast<off_t>(length)));
}
HostResult<int> HostCalls::reopen(int path_descriptor, int flags) {
  // The link in /proc names the open file itself, not a path to look up again.
  const std::string link = "/proc/self/fd/" + std::to_string(path_descriptor);
  // A descriptor opened with O_PATH cannot be read or written. This open gives a separate one with
  // its own position and the access asked for, and the caller must close both.
  const int descriptor = ::open(link.c_str(), flags);
  return checked("open /proc/self/fd", descriptor, descriptor);
}

HostCalls& host_calls() {
  // constinit demands that the object be ready before any code runs, so static initializers
  // elsewhere may use it. It holds no data of its own, so callers sharing it do not affect each
  // other.
  static constinit HostCalls calls;
  return calls;
}

HostResult<long> HostCalls::file_system_type(const char* path) {
  struct statfs status {};
  const int result = ::statfs(path, &status);
  return checked("statfs", result, static_cast<long>(status.f_type));
}
HostResult<timespec> HostCalls::file_time_clock() {
  timespec now{};
  // This clock moves only at ticks, so two reads close together can give the same time.
  const int result = ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return checked("clock_gettime", result, now);
}

// Prepares the attributes and the file actions, then spawns. These functions return their error
// instead of setting errno, so each step runs only while error is 0 and the first failure is the
// one kept.
HostResult<pid_t> HostCalls::spawn_on_terminal(const char* path, char* const* arguments,
                                               char* const* environment,
                                               const TerminalHandles& handles) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawnattr_init(&attributes); error != 0)
    return HostError{"posix_spawnattr_init", error};
  // The attributes exist by now and must be destroyed on this early way out; later failures all
  // reach the common clean-up below.
  if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
    ::posix_spawnattr_destroy(&attributes);
    return HostError{"posix_spawn_file_actions_init", error};
  }
  sigset_t all, none;
  // Ignored signals and the signal mask survive an exec. Resetting the full set and installing the
  // empty mask keeps this process's choices from reaching the new program.
  sigfillset(&all);
  sigemptyset(&none);
  // The session comes first, so that opening the terminal makes it the controlling one.
  int error = ::posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
  if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &none);
  // The child carries out the actions in the order they are added, so the terminal must be open on
  // 2 before it is copied to 0 and 1. It is opened for reading and writing because one opening
  // serves all three. A handle not asked for stays as inherited from this process.
  if (error == 0)
    error = ::posix_spawn_file_actions_addopen(&actions, 2, handles.terminal_path, O_RDWR, 0);
  if (error == 0 && handles.input) error = ::posix_spawn_file_actions_adddup2(&actions, 2, 0);
  if (error == 0 && handles.output) error = ::posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t process = -1;
  if (error == 0)
    error = ::posix_spawn(&process, path, &actions, &attributes, arguments, environment);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // A failed preparing step is reported under this name too; only the two init calls have names of
  // their own.
  if (error != 0) return HostError{"posix_spawn", error};
  return process;
}

}  // namespace quillmark::platform
