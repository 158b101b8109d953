// Standard input is read in blocks; the Ctrl-Z that DOS text files end with is dropped
// along with anything after it.
#include "archiver/comment_input.h"

#include <algorithm>
#include <array>

#include "archiver/end_record.h"
#include "host/descriptor_io.h"

namespace quillmark::archiver {

platform::HostResult<std::vector<std::uint8_t>> read_comment(int descriptor,
                                                             platform::HostCalls& calls) {
  constexpr std::uint8_t end_of_file_mark = 0x1A;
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

}  // namespace quillmark::archiver
