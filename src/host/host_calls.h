// The host system calls of the program and of its companion programs, behind one seam so
// that a test can make any of them fail (EINTR, ENOSPC, EIO, a short write, a write of 0).
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/directory_names.h"
#include "host/host_result.h"

namespace quillmark::platform {

/// Both sides of a new pseudo-terminal.
struct PseudoTerminalEnds {
  int master = -1;
  int slave = -1;
};

/// The host calls. Each does what the call of its name does and gives its value or a
/// HostError naming the call and its errno; counts of bytes may be short, as the calls'
/// are. The base class makes the real calls; a test overrides the ones it wants to fail.
class HostCalls {
 public:
  virtual ~HostCalls() = default;

  // Files and descriptors.
  virtual HostResult<int> open_file(const char* path, int flags, unsigned mode = 0);
  virtual HostResult<> close_file(int descriptor);
  virtual HostResult<int> duplicate(int descriptor);
  virtual HostResult<std::size_t> read_file(int descriptor, void* buffer, std::size_t size);
  virtual HostResult<std::size_t> write_file(int descriptor, const void* buffer, std::size_t size);
  virtual HostResult<std::size_t> read_file_at(int descriptor, void* buffer, std::size_t size,
                                               std::uint64_t offset);
  virtual HostResult<std::size_t> write_file_at(int descriptor, const void* buffer,
                                                std::size_t size, std::uint64_t offset);
  /// Makes the file at least `offset + length` bytes long with the space allocated
  /// (posix_fallocate), so that later writes in that range cannot run out of room.
  virtual HostResult<> reserve(int descriptor, std::uint64_t offset, std::uint64_t length);
  virtual HostResult<> truncate(int descriptor, std::uint64_t length);
  /// futimens(2): the access and modification times, in that order.
  virtual HostResult<> set_times(int descriptor, const timespec (&times)[2]);
  virtual HostResult<struct stat> descriptor_status(int descriptor);
  /// fsync(2): the file's data and everything about it on the device (a directory: its
  /// entries).
  virtual HostResult<> sync(int descriptor);
  /// fdatasync(2): the file's data and what is needed to read it back, its size included.
  virtual HostResult<> sync_data(int descriptor);
  /// pipe2(2): the reading end, then the writing end.
  virtual HostResult<std::array<int, 2>> make_pipe(int flags);
  /// dup2(2): `descriptor` copied onto `target`.
  virtual HostResult<> duplicate_onto(int descriptor, int target);
  /// poll(2): how many of `descriptors` are ready; 0 when `timeout_ms` ran out first.
  virtual HostResult<int> wait_until_ready(std::span<pollfd> descriptors, int timeout_ms);

  // Names.
  virtual HostResult<> remove_file(const char* path);
  virtual HostResult<struct stat> status(const char* path);
  virtual HostResult<struct stat> link_status(const char* path);
  virtual HostResult<struct statvfs> file_system_status(const char* path);
  /// The names in a directory, "." and ".." left out, in no particular order; EOVERFLOW
  /// when they are more than one list holds.
  virtual HostResult<DirectoryNames> list_directory(const char* path);
  virtual HostResult<std::string> working_directory();
  virtual HostResult<std::string> read_link(const char* path);
  /// mkdir(2), `mode` as the umask leaves it.
  virtual HostResult<> make_directory(const char* path, unsigned mode);

  // Processes.
  /// openpty(3), with the window size the terminal reports.
  virtual HostResult<PseudoTerminalEnds> open_pseudo_terminal(int rows, int columns);
  /// waitpid(2): the child's id once it has ended, its wait status in `status`; 0 with
  /// WNOHANG in `options` while it still runs.
  virtual HostResult<pid_t> wait_for_child(pid_t process, int options, int* status);
  /// execve(2); returns only when it failed.
  virtual HostError execute(const char* path, char* const* arguments, char* const* environment);
  /// kill(2). Signal 0 sends none and only asks whether the process is there: ESRCH when
  /// it is gone, EPERM when it is another user's.
  virtual HostResult<> send_signal(pid_t process, int signal_number);
  /// geteuid(2): the user whose files the program may make its own.
  virtual uid_t effective_user();

  // Replacing files and locking.
  /// renameat2(2) in the working directory's terms; `flags` as renameat2 takes them
  /// (RENAME_NOREPLACE: fails with EEXIST rather than replace an entry).
  virtual HostResult<> rename_file(const char* from, const char* to, unsigned flags = 0);
  /// fchmod(2).
  virtual HostResult<> change_mode(int descriptor, unsigned mode);
  /// faccessat(2) for writing, with the effective user and group, as an open would judge.
  virtual HostResult<> may_write(const char* path);
  /// flock(2): LOCK_EX | LOCK_NB and the like; EWOULDBLOCK when another holds the lock.
  virtual HostResult<> lock_descriptor(int descriptor, int operation);
  /// fallocate(2) with FALLOC_FL_KEEP_SIZE: the space for `length` bytes from `offset`
  /// allocated, the file's size unchanged; EOPNOTSUPP where the file system cannot do it.
  virtual HostResult<> reserve_keeping_size(int descriptor, std::uint64_t offset,
                                            std::uint64_t length);
  /// Opens, with `flags`, the very file that `path_descriptor` (opened with O_PATH) refers
  /// to, whatever its name reaches now (through /proc/self/fd).
  virtual HostResult<int> reopen(int path_descriptor, int flags);

  // The directory tables.
  /// statfs(2)'s f_type: which kind of file system holds `path`.
  virtual HostResult<long> file_system_type(const char* path);
  /// clock_gettime(2) of CLOCK_REALTIME_COARSE: the real-time clock as it stood at its last
  /// tick, which is what the kernel stamps a file's times with (a time it gives a change is
  /// never earlier than this clock read before the change).
  virtual HostResult<timespec> file_time_clock();

  // Starting a program on a pseudo-terminal.
  /// posix_spawn(3) (vfork-like: no copy of this process's memory) of a program in a new
  /// session, every signal at its default and none blocked, standard error and, when
  /// asked, standard input and output opened on `terminal_path`, which becomes its
  /// controlling terminal when it is a terminal. Fails with the errno of what failed, the
  /// exec's included.
  struct TerminalHandles {
    const char* terminal_path = nullptr;
    bool input = true;
    bool output = true;
  };
  virtual HostResult<pid_t> spawn_on_terminal(const char* path, char* const* arguments,
                                              char* const* environment,
                                              const TerminalHandles& handles);
};

/// The calls as the host makes them.
HostCalls& host_calls();

}  // namespace quillmark::platform
