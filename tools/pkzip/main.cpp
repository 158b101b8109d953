// pkzip -k -z ARCHIVE <comment: replaces the comment of one ZIP archive in place.
#include <string>
#include <vector>

#include "archiver/archiver.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quillmark::archiver::run_archiver_program(arguments, quillmark::platform::host_calls());
}
