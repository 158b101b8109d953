// Standard input is read in blocks; the Ctrl-Z that DOS text files end with is dropped
// along with anything after it.
#include "comment_input.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "end_record.h"

namespace quillmark::pkzip {

CommentInput read_comment(int descriptor) {
  constexpr std::uint8_t end_of_file_mark = 0x1A;
  CommentInput input;
  std::array<std::uint8_t, 16384> block{};
  while (input.bytes.size() <= maximum_comment_length_bytes) {
    const ssize_t count = ::read(descriptor, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      input.read_error = errno;
      return input;
    }
    if (count == 0) return input;
    const auto end = block.begin() + count;
    const auto mark = std::find(block.begin(), end, end_of_file_mark);
    input.bytes.insert(input.bytes.end(), block.begin(), mark);
    if (mark != end) return input;
  }
  return input;
}

}  // namespace quillmark::pkzip
