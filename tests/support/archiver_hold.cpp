// The stand-in archiver that waits for the test's word.
#include "archiver_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "tmux_quillmark.h"

namespace quillmark::testing {
namespace {

constexpr std::string_view go_fifo = "go";
constexpr std::string_view start_log = "starts";
constexpr std::string_view released_mark = "released";

}  // namespace

ArchiverHold::ArchiverHold(const std::filesystem::path& directory) : directory_(directory) {
  namespace fs = std::filesystem;
  const fs::path libexec = QUILLMARK_LIBEXEC_DIR;
  fs::create_directories(directory);
  fs::copy_file(libexec / "command", directory / "command", fs::copy_options::overwrite_existing);
  ::mkfifo((directory / go_fifo).c_str(), 0600);
  // Read and write: the open does not wait for a stand-in to open its end.
  go_ = ::open((directory / go_fifo).c_str(), O_RDWR | O_CLOEXEC);
  // The interpreter looks for PKZIP in its own directory first. Its standard input is the
  // comment file, which the bundled archiver then reads.
  install_interpreter_script(directory / "pkzip",
                             "#!/bin/sh\n"
                             "echo started >> '" +
                                 (directory / start_log).string() +
                                 "'\n"
                                 "[ -e '" +
                                 (directory / released_mark).string() + "' ] || read word < '" +
                                 (directory / go_fifo).string() +
                                 "'\n"
                                 "exec '" +
                                 (libexec / "pkzip").string() + "' \"$@\"\n");
  comspec_entry_ = "COMSPEC=" + dos_path(directory / "command");
}

ArchiverHold::~ArchiverHold() {
  release_all();
  if (go_ >= 0) ::close(go_);
}

int ArchiverHold::starts() const {
  std::ifstream log(directory_ / start_log);
  int count = 0;
  for (std::string line; std::getline(log, line);) ++count;
  return count;
}

bool ArchiverHold::wait_for_starts(int count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (starts() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void ArchiverHold::release_one() {
  if (go_ < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(go_, "go\n", 3);
}

void ArchiverHold::release_all() {
  write_file(directory_ / released_mark, "");
  // One word for each stand-in that may be waiting already.
  for (int waiting = starts(); waiting > 0; --waiting) release_one();
}

}  // namespace quillmark::testing
