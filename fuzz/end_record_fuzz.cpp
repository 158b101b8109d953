// Fuzzes the search for a ZIP archive's end record; the input is the whole file. Checks
// that the search asks only for bytes inside the file, and that a record it finds lies
// inside the file within reach of the end and says what the file holds there.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "archiver/end_record.h"
#include "fuzz_require.h"

namespace quillmark::fuzz {
namespace {

using archiver::ArchiveFault;
using archiver::ArchiveProblem;
using archiver::EndRecord;

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t offset,
                            std::size_t width_bytes) {
  std::uint32_t value = 0;
  for (std::size_t index = width_bytes; index > 0; --index) {
    value = (value << 8) | bytes[offset + index - 1];
  }
  return value;
}

/// How many zero bytes end the file, as far as the search looks through padding.
std::size_t trailing_zero_padding(std::span<const std::uint8_t> file) {
  std::size_t zeros = 0;
  while (zeros < file.size() && zeros < archiver::maximum_zero_padding_bytes &&
         file[file.size() - 1 - zeros] == 0) {
    ++zeros;
  }
  return zeros;
}

void check_found(const EndRecord& record, std::span<const std::uint8_t> file) {
  require(record.position < file.size() &&
              file.size() - record.position >= archiver::end_record_size_bytes,
          "a found end record lies inside the file");
  const std::size_t reach =
      archiver::end_record_size_bytes + archiver::maximum_comment_length_bytes;
  const std::size_t zeros = trailing_zero_padding(file);
  require(file.size() - record.position <= reach + zeros,
          "a found end record lies within the searched end of the file");
  const std::uint64_t comment_end = record.comment_position() + record.comment_length;
  require(record.trailing_bytes == (comment_end < file.size() ? file.size() - comment_end : 0),
          "the trailing bytes are those after the comment");
  if (file.size() - record.position > reach) {
    require(record.trailing_bytes <= zeros, "a record behind the reach is followed by zeros only");
  }
  require(record.record_and_after.size() == file.size() - record.position &&
              std::equal(record.record_and_after.begin(), record.record_and_after.end(),
                         file.begin() + static_cast<std::ptrdiff_t>(record.position)),
          "the record's bytes are the file's");
  const std::span<const std::uint8_t> bytes = file.subspan(record.position);
  require(little_endian(bytes, 0, 4) == archiver::end_record_signature,
          "a found end record starts with its signature");
  require(little_endian(bytes, archiver::comment_length_offset_bytes, 2) == record.comment_length,
          "the comment length is the one the record holds");
  require(record.prepended_bytes <= record.position,
          "no more bytes are prepended than lie before the end record");
  if (record.has_zip64_locator) {
    require(record.position >= archiver::zip64_locator_size_bytes &&
                little_endian(file, record.position - archiver::zip64_locator_size_bytes, 4) ==
                    archiver::zip64_locator_signature,
            "a ZIP64 locator stands right before the end record");
  }
}

void check_fault(const ArchiveFault& fault, std::span<const std::uint8_t> file) {
  require(fault.problem != ArchiveProblem::unreadable, "a file whose reads all work is readable");
  if (file.size() < archiver::end_record_size_bytes) {
    require(fault.problem == ArchiveProblem::not_an_archive,
            "a file shorter than an end record is not an archive");
    return;
  }
  // The places an end record could start: far enough from the end for a whole record, and
  // no further back than the longest comment allows.
  // Behind zero padding, further back by as many zeros as the search looks through.
  const std::size_t searched_start =
      file.size() - std::min(file.size(), archiver::end_record_size_bytes +
                                              archiver::maximum_comment_length_bytes +
                                              trailing_zero_padding(file));
  const std::size_t searched_end = file.size() - archiver::end_record_size_bytes + 4;
  const bool has_signature = archiver::holds_end_record_signature(
      file.subspan(searched_start, searched_end - searched_start));
  if (fault.problem == ArchiveProblem::not_an_archive) {
    require(!has_signature, "a file with an end-record signature is an archive, if damaged");
  } else {
    require(has_signature, "a file without an end-record signature is not an archive");
  }
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  const std::span<const std::uint8_t> file(data, size);
  const auto located = archiver::locate_end_record(
      size, [&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> platform::HostResult<> {
        require(offset <= size && buffer.size() <= size - offset,
                "the end-record search reads only bytes inside the file");
        if (offset > size || buffer.size() > size - offset)
          return platform::HostError{"pread", EIO};
        std::memcpy(buffer.data(), data + offset, buffer.size());
        return platform::Done{};
      });
  if (located) {
    check_found(*located, file);
  } else {
    check_fault(located.error(), file);
  }
  static_cast<void>(archiver::holds_end_record_signature(file));
  return 0;
}
