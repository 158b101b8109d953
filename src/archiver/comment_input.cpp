// Standard input is read in blocks; the Ctrl-Z that DOS text files end with is dropped
// along with anything after it.
#include "archiver/comment_input.h"

#include <algorithm>
#include <array>
#include <memory>

#include "archiver/end_record.h"
#include "host/descriptor_io.h"

namespace quillmark::archiver {
namespace {

constexpr std::uint8_t end_of_file_mark = 0x1A;

}  // namespace

platform::HostResult<std::vector<std::uint8_t>> read_comment(int descriptor,
                                                             platform::HostCalls& calls) {
  std::vector<std::uint8_t> comment;
  std::array<std::uint8_t, 16384> block{};
  while (comment.size() <= maximum_comment_length_bytes) {
    const platform::HostResult<std::size_t> count =
        platform::read_some(descriptor, std::as_writable_bytes(std::span(block)), calls);
    if (!count) return count.error();
    if (*count == 0) break;
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(*count);
    const auto mark = std::find(block.begin(), end, end_of_file_mark);
    comment.insert(comment.end(), block.begin(), mark);
    if (mark != end) break;
  }
  return comment;
}

platform::HostResult<std::vector<std::uint8_t>> read_comment_from_start(
    int descriptor, platform::HostCalls& calls) {
  // One byte more than any archive holds is enough to refuse a comment that is too long.
  // The block is read into as it is (not cleared first: it is read for every archive) and
  // only the bytes read are kept.
  constexpr std::size_t block_size = maximum_comment_length_bytes + 1;
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
  const platform::HostResult<std::size_t> count =
      platform::read_exactly(descriptor, std::as_writable_bytes(std::span(block.get(), block_size)),
                             std::uint64_t{0}, calls);
  if (!count) return count.error();
  const std::uint8_t* const start = block.get();
  const std::uint8_t* const end = start + *count;
  return std::vector<std::uint8_t>(start, std::find(start, end, end_of_file_mark));
}

}  // namespace quillmark::archiver
