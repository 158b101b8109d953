// The archiver for the kill and race tests: the real one, except that it stops itself
// (SIGSTOP) right after the host call that QUILLMARK_TEST_STOP_AFTER names ("fallocate",
// "posix_fallocate", "pwrite", "ftruncate", "flock"), so that a test can kill it at that
// point or run another archiver while it holds the lock. "flock-busy" stops it after every
// attempt at the lock that found another holder, so that a test sees it wait there.
// "pwrite-half" stops it halfway through a write, as a kill inside the write can leave it.
// Built only for the tests.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archiver/archiver.h"

namespace {

using quillmark::platform::HostCalls;
using quillmark::platform::HostResult;

class StoppingCalls final : public HostCalls {
 public:
  explicit StoppingCalls(std::string_view stop_after) : stop_after_(stop_after) {}

  HostResult<> reserve_keeping_size(int descriptor, std::uint64_t offset,
                                    std::uint64_t length) override {
    return stop_after("fallocate", HostCalls::reserve_keeping_size(descriptor, offset, length));
  }
  HostResult<> reserve(int descriptor, std::uint64_t offset, std::uint64_t length) override {
    return stop_after("posix_fallocate", HostCalls::reserve(descriptor, offset, length));
  }
  HostResult<std::size_t> write_file_at(int descriptor, const void* buffer, std::size_t size,
                                        std::uint64_t offset) override {
    if (stop_after_ == "pwrite-half" && size > 1) {
      HostResult<std::size_t> half = HostCalls::write_file_at(descriptor, buffer, size / 2, offset);
      return stop_after("pwrite-half", std::move(half));
    }
    return stop_after("pwrite", HostCalls::write_file_at(descriptor, buffer, size, offset));
  }
  HostResult<> truncate(int descriptor, std::uint64_t length) override {
    return stop_after("ftruncate", HostCalls::truncate(descriptor, length));
  }
  HostResult<> lock_descriptor(int descriptor, int operation) override {
    HostResult<> result = HostCalls::lock_descriptor(descriptor, operation);
    if (stop_after_ == "flock-busy" && !result && result.error().error == EWOULDBLOCK) {
      std::raise(SIGSTOP);
    }
    return stop_after("flock", std::move(result));
  }

 private:
  template <typename Result>
  Result stop_after(std::string_view call, Result result) {
    if (call == stop_after_ && result.ok()) std::raise(SIGSTOP);
    return result;
  }

  std::string stop_after_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* stop_after = std::getenv("QUILLMARK_TEST_STOP_AFTER");
  StoppingCalls calls(stop_after != nullptr ? stop_after : "");
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quillmark::archiver::run_archiver_program(arguments, calls);
}
