// Fuzzes the reading of the new comment from standard input. The first byte says how the
// input arrives: its low three bits the size of the reads (two bits for an endless input),
// bit 3 an interrupted read before each, bits 4 and 5 how it ends (at the end of the bytes,
// with a read error after them, or never: the bytes again and again); the rest are the
// bytes. Checks that the comment is the input up to its first Ctrl-Z, that an endless input
// is cut just past the longest comment, that a read error before the Ctrl-Z is the answer,
// and that nothing is read once the Ctrl-Z or the end has come.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "archiver/comment_input.h"
#include "archiver/end_record.h"
#include "fuzz_require.h"

namespace quillmark::fuzz {
namespace {

using platform::HostError;
using platform::HostResult;

constexpr int input_descriptor = 97;
constexpr std::uint8_t ctrl_z = 0x1A;
constexpr std::array<std::size_t, 8> read_sizes{1, 2, 7, 64, 511, 4096, 16384, 100000};
constexpr std::array<std::size_t, 4> endless_read_sizes{4096, 4369, 13107, 16384};

enum class Ending { end_of_data, read_error, endless };

/// Standard input as the control byte says, checking how it is read.
class FuzzedInput final : public platform::HostCalls {
 public:
  FuzzedInput(std::span<const std::uint8_t> bytes, std::size_t read_size, bool interrupted,
              Ending ending)
      : bytes_(bytes), read_size_(read_size), interrupted_(interrupted), ending_(ending) {}

  HostResult<std::size_t> read_file(int descriptor, void* buffer, std::size_t size) override {
    require(descriptor == input_descriptor, "the comment is read from the descriptor given");
    require(!finished_, "nothing is read once the Ctrl-Z or the end has come");
    if (interrupted_ && !interrupted_now_) {
      interrupted_now_ = true;
      return HostError{"read", EINTR};
    }
    interrupted_now_ = false;
    if (ending_ != Ending::endless && handed_ == bytes_.size()) {
      finished_ = true;
      if (ending_ == Ending::read_error) return HostError{"read", EIO};
      return std::size_t{0};
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t count = std::min(size, read_size_);
    if (ending_ != Ending::endless) count = std::min(count, bytes_.size() - handed_);
    // The bytes in order, again and again when endless.
    for (std::size_t done = 0; done < count;) {
      const std::size_t from = (handed_ + done) % bytes_.size();
      const std::size_t part = std::min(count - done, bytes_.size() - from);
      std::memcpy(out + done, bytes_.data() + from, part);
      done += part;
    }
    if (std::memchr(out, ctrl_z, count) != nullptr) finished_ = true;
    handed_ += count;
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t read_size_;
  bool interrupted_;
  Ending ending_;
  bool interrupted_now_ = false;
  bool finished_ = false;
  std::size_t handed_ = 0;
};

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  using namespace quillmark::fuzz;
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const auto ending = static_cast<Ending>(((control >> 4) & 3) % 3);
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  static constexpr std::uint8_t filler[] = {'x'};
  if (ending == Ending::endless && bytes.empty()) bytes = filler;
  // An endless input comes in blocks of at least 4096 bytes, small reads would take long to
  // reach the limit; two of the sizes add up to the longest comment exactly.
  const std::size_t read_size =
      ending == Ending::endless ? endless_read_sizes[control & 3] : read_sizes[control & 7];

  FuzzedInput input(bytes, read_size, (control & 0x08) != 0, ending);
  const auto comment = archiver::read_comment(input_descriptor, input);

  const auto mark = std::find(bytes.begin(), bytes.end(), ctrl_z);
  const std::size_t before_mark = static_cast<std::size_t>(mark - bytes.begin());
  const bool has_mark = mark != bytes.end();
  if (ending == Ending::read_error && !has_mark) {
    require(!comment && comment.error().error == EIO,
            "a read error before the Ctrl-Z or the end is the answer");
    return 0;
  }
  require(static_cast<bool>(comment), "an input that reads without error gives a comment");
  if (has_mark || ending != Ending::endless) {
    require(std::equal(comment->begin(), comment->end(), bytes.begin(), mark),
            "the comment is the input up to its first Ctrl-Z");
    require(comment->size() == before_mark, "the comment is the whole input before a Ctrl-Z");
    return 0;
  }
  // An endless input: cut once it is longer than any comment an archive can hold.
  require(comment->size() > archiver::maximum_comment_length_bytes &&
              comment->size() <= archiver::maximum_comment_length_bytes + 16384,
          "an endless input is cut just past the longest comment");
  bool in_order = true;
  for (std::size_t done = 0; in_order && done < comment->size(); done += bytes.size()) {
    const std::size_t part = std::min(bytes.size(), comment->size() - done);
    in_order = std::equal(bytes.begin(), bytes.begin() + static_cast<long>(part),
                          comment->begin() + static_cast<long>(done));
  }
  require(in_order, "an endless input's comment is its bytes in order");
  return 0;
}
