// The host implementation of the archiver's file calls: plain POSIX.
#include "file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quillmark::pkzip {
namespace {

// Passes each file call straight to its POSIX namesake, with reserve adapted to the same
// convention of -1 and errno; host_file_calls hands out the one shared object, which holds no
// state.
class HostFileCalls final : public FileCalls {
 public:
  // No mode is passed on, so the flags must not ask for a file to be created.
  int open(const char* path, int flags) override { return ::open(path, flags); }
  int close(int descriptor) override { return ::close(descriptor); }
  int fstat(int descriptor, struct stat* status) override { return ::fstat(descriptor, status); }
  // As with pread itself, fewer bytes than asked may arrive.
  ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset) override {
    return ::pread(descriptor, buffer, count, offset);
  }
  ssize_t pwrite(int descriptor, const void* buffer, std::size_t count, off_t offset) override {
    return ::pwrite(descriptor, buffer, count, offset);
  }
  int reserve(int descriptor, off_t offset, off_t length) override {
    // posix_fallocate reports its error as the result rather than in errno.
    const int error = ::posix_fallocate(descriptor, offset, length);
    if (error == 0) return 0;
    // Set here so that callers can read errno after any failed call.
    errno = error;
    return -1;
  }
  int ftruncate(int descriptor, off_t length) override { return ::ftruncate(descriptor, length); }
  int futimens(int descriptor, const struct timespec times[2]) override {
    return ::futimens(descriptor, times);
  }
};

}  // namespace

FileCalls& host_file_calls() {
  // Built on the first call and kept until exit; callers must not delete it.
  static HostFileCalls calls;
  return calls;
}

}  // namespace quillmark::pkzip
