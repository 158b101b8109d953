// The listing handed over through a FIFO.
#include "listing_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/ascii.h"
#include "tmux_quillmark.h"

namespace quillmark::testing {
namespace {

// Swaps the program's listing for a FIFO and feeds the program through it. The constructor writes
// a script that runs the real interpreter and then, after a DIR command, makes the swap.
// wait_for_listing finds the FIFO, opens it and returns the saved listing; pass then writes bytes
// to it and close ends them. These calls share the descriptor fifo_, so pass does nothing before a
// successful wait or after close.
constexpr std::string_view listing_aside = "listing";

std::optional<std::filesystem::path> fifo_in(const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // The interpreter first writes an ordinary file under this name, so the name alone does not
    // show that the swap has been made; is_fifo does.
    if (ascii_equal_ignoring_case(entry.path().filename().string(), "NAMES.TMP") && entry.is_fifo())
      return entry.path();
  }
  return std::nullopt;
}

}  // namespace

ListingGate::ListingGate(const std::filesystem::path& directory) : directory_(directory) {
  namespace fs = std::filesystem;
  fs::create_directories(directory);
  const fs::path interpreter = fs::path(QUILLMARK_LIBEXEC_DIR) / "command";
  // The script moves the listing before it makes the FIFO, so once the FIFO is seen the saved copy
  // is complete and can be read. The interpreter's own exit status is kept and returned, whatever
  // mv and mkfifo gave.
  comspec_entry_ =
      install_interpreter_script(directory / "command.com",
                                 "#!/bin/sh\n"
                                 "# $1 is /C, $2 the command text.\n"
                                 "'" +
                                     interpreter.string() +
                                     "' \"$@\"\n"
                                     "status=$?\n"
                                     "case \"$2\" in [Dd][Ii][Rr]' '*)\n"
                                     "  for listing in [Nn][Aa][Mm][Ee][Ss].[Tt][Mm][Pp]; do\n"
                                     "    mv \"$listing\" '" +
                                     (directory / listing_aside).string() +
                                     "' && mkfifo \"$listing\"\n"
                                     "  done ;;\n"
                                     "esac\n"
                                     "exit $status\n");
}

ListingGate::~ListingGate() {
  close();
}

std::optional<std::string> ListingGate::wait_for_listing(
    const std::filesystem::path& working_directory, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::filesystem::path> fifo;
  while (!(fifo = fifo_in(working_directory))) {
    // The deadline is tested after a look that found nothing, so even a zero timeout gets one
    // look.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Read and write: the open does not wait for the program to open its end.
  fifo_ = ::open(fifo->c_str(), O_RDWR | O_CLOEXEC);
  if (fifo_ < 0) return std::nullopt;
  std::ifstream file(directory_ / listing_aside, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void ListingGate::pass(std::string_view bytes) {
  while (fifo_ >= 0 && !bytes.empty()) {
    // A write may take only part of the bytes, hence the loop. The gate's descriptor is open for
    // reading too, so bytes written before the program opens its end wait in the FIFO instead of
    // raising SIGPIPE.
    const ssize_t written = ::write(fifo_, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ListingGate::close() {
  if (fifo_ >= 0) ::close(fifo_);
  // Marks the gate as closed, so the destructor does not close the same number again after a test
  // has called close.
  fifo_ = -1;
}

}  // namespace quillmark::testing
