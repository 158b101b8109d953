// Fuzzes the reading of a run's journal; the input is the whole file. Checks that what is
// read back is what its records say: encoded again, it reads back the same, and the
// outline read for listing agrees with the full read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_require.h"
#include "journal/recorded_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::journal;
  const std::span<const std::uint8_t> file(data, size);
  const auto run = decode_run(file);
  const auto outline = outline_run(file);
  fuzz::require(run.has_value() == outline.has_value(), "the outline reads what the run reads");
  if (!run) return 0;
  std::uint64_t archives = 0;
  for (const RecordedDirectory& directory : run->directories) archives += directory.archives.size();
  fuzz::require(outline->archives == archives, "the outline counts the archives read");
  fuzz::require(outline->valid_bytes <= size, "the whole records lie inside the file");
  RecordedRun without_details = *run;
  without_details.blobs.clear();
  without_details.directories.clear();
  fuzz::require(outline->run == without_details, "the outline holds the run's own fields");

  std::vector<std::uint8_t> encoded;
  fuzz::require(encode_run(encoded, *run), "a run read back can be written again");
  const auto again = decode_run(encoded);
  fuzz::require(again.has_value() && *again == *run, "a run written again reads back the same");
  const auto whole = outline_run(encoded);
  fuzz::require(whole && whole->valid_bytes == encoded.size(),
                "every record of a run written again is read");
  return 0;
}
