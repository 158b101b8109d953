// The system calls the archiver makes on the archive file, behind one interface so that
// tests can make any of them fail or cut the work short after a chosen write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quillmark::pkzip {

/// The file operations of the archiver, with POSIX meanings: each returns -1 and sets errno
/// on failure. `reserve` makes the file at least `offset + length` bytes long with the space
/// allocated (posix_fallocate), so that later writes in that range cannot run out of room.
class FileCalls {
 public:
  virtual ~FileCalls() = default;

  virtual int open(const char* path, int flags) = 0;
  virtual int close(int descriptor) = 0;
  virtual int fstat(int descriptor, struct stat* status) = 0;
  virtual ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset) = 0;
  virtual ssize_t pwrite(int descriptor, const void* buffer, std::size_t count, off_t offset) = 0;
  virtual int reserve(int descriptor, off_t offset, off_t length) = 0;
  virtual int ftruncate(int descriptor, off_t length) = 0;
  virtual int futimens(int descriptor, const struct timespec times[2]) = 0;
};

/// The host's own calls.
FileCalls& host_file_calls();

}  // namespace quillmark::pkzip
