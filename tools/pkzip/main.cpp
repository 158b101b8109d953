// pkzip -k -z ARCHIVE <comment: replaces the comment of one ZIP archive in place.
#include <csignal>
#include <string>
#include <vector>

#include "archiver/archiver.h"
#include "archiver/bundled_archiver.h"

// The interpreter runs this archiver inside itself only when the program file it finds
// carries this marker (a note in the file's first page).
__attribute__((section(".note.quillmark"), used)) static const char bundled_archiver_marker[] =
    QUILLMARK_BUNDLED_ARCHIVER_MARKER;

int main(int argc, char** argv) {
  // Past a file size limit, a write should fail with EFBIG and be undone, not kill us.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quillmark::archiver::run_archiver(arguments, quillmark::platform::host_calls());
}
