// Fuzzes the field and line readers and the end test over a file whose contents are the
// input. The first byte is a script of reads (two bits a read: field, line, end test,
// field), the second the size of the file service's reads (0 for whole buffers). A failure
// that ends the program is a normal outcome as long as it is one the readers promise. When
// only lines are read, together with their breaks they must be all of the data.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "fuzz_require.h"
#include "one_file_dos.h"
#include "services/text_files.h"

namespace quillmark::fuzz {
namespace {

constexpr int number = 1;

enum class Read : std::uint8_t { field, line, end_test };

Read read_of(std::uint8_t script, std::size_t step) {
  switch ((script >> (2 * (step % 4))) & 3) {
    case 1:
      return Read::line;
    case 2:
      return Read::end_test;
    default:
      return Read::field;
  }
}

/// Whether `lines` are all of `data`: each line's bytes in order (the data's NUL bytes
/// dropped), then a line end (a carriage return or a line feed, and the other one right
/// after it), or the end.
bool lines_make_up(std::string_view data, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  auto skip_nul_bytes = [&] {
    while (at < data.size() && data[at] == '\0') ++at;
  };
  for (const std::string& line : lines) {
    for (char character : line) {
      skip_nul_bytes();
      if (at == data.size() || data[at] != character) return false;
      ++at;
    }
    skip_nul_bytes();
    if (at == data.size()) continue;
    const char ending = data[at];
    if (ending != '\r' && ending != '\n') return false;
    ++at;
    skip_nul_bytes();
    const char other = ending == '\r' ? '\n' : '\r';
    if (at < data.size() && data[at] == other) ++at;
  }
  skip_nul_bytes();
  return at == data.size();
}

/// The failure that ended the program while `operation` ran, or nothing.
std::optional<Failure> failure_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const ProgramEnding& ending) {
    require(ending.kind == ProgramEnding::Kind::failure, "a read ends only by failing");
    return ending.failure;
  }
  return std::nullopt;
}

bool at_end(services::TextFiles& files) {
  bool ended = false;
  require(!failure_of([&] { ended = files.at_end(number) == flag_true; }),
          "the end test over a readable file does not fail");
  return ended;
}

class Reading {
 public:
  Reading(services::TextFiles& files, std::string_view readable)
      : files_(files), readable_(readable) {}

  /// Reads as the script says until the data is used up or a read fails.
  void run(std::uint8_t script) {
    const std::size_t step_limit = 2 * readable_.size() + 16;
    for (std::size_t step = 0; step < step_limit; ++step) {
      const Read read = read_of(script, step);
      if (read == Read::end_test) {
        more_promised_ = !at_end(files_);
        if (!more_promised_) {
          check_stays_at_end();
          check_lines();
          return;
        }
        continue;
      }
      only_lines_ = only_lines_ && read == Read::line;
      if (!read_value(read)) {
        if (reached_end_) check_lines();
        return;
      }
    }
  }

 private:
  /// One field or line; false when it failed.
  bool read_value(Read read) {
    std::size_t length = 0;
    std::optional<Failure> failure = failure_of([&] {
      const Text value =
          read == Read::line ? files_.read_text_line(number) : files_.read_field(number);
      check_value(value.view());
      length = value.length();
      if (read == Read::line) lines_.emplace_back(value.view());
    });
    if (!failure) {
      collected_bytes_ += length;
      require(collected_bytes_ <= readable_.size(), "no byte of the file is read twice");
      more_promised_ = false;
      return true;
    }
    if (*failure == Failure::input_past_end_of_file) {
      require(!(read == Read::line && more_promised_),
              "a line can be read when the end test said more data remains");
      require(at_end(files_), "a read fails past the end only at the end");
      reached_end_ = true;
    } else {
      require(*failure == Failure::illegal_function_call,
              "a read fails only past the end or on a text that is too long");
      require(readable_.size() > text_length_limit,
              "only data longer than a text can give a text that is too long");
    }
    return false;
  }

  static void check_value(std::string_view value) {
    require(value.size() <= text_length_limit, "a text is at most 32767 bytes");
    require(value.find('\0') == std::string_view::npos, "NUL bytes are dropped");
    require(value.find('\x1A') == std::string_view::npos, "nothing at or after Ctrl-Z is read");
  }

  void check_stays_at_end() {
    require(failure_of([&] { static_cast<void>(files_.read_field(number)); }) ==
                Failure::input_past_end_of_file,
            "a field read at the end fails with Input past end of file");
    require(failure_of([&] { static_cast<void>(files_.read_text_line(number)); }) ==
                Failure::input_past_end_of_file,
            "a line read at the end fails with Input past end of file");
    require(at_end(files_), "once ended a file stays at its end");
  }

  /// With lines only read to the end, every byte is in a line or a line break, or is NUL.
  void check_lines() const {
    if (!only_lines_) return;
    require(lines_make_up(readable_, lines_), "the lines read are all of the file's data");
  }

  services::TextFiles& files_;
  std::string_view readable_;
  std::vector<std::string> lines_;
  bool only_lines_ = true;
  bool reached_end_ = false;
  std::size_t collected_bytes_ = 0;
  bool more_promised_ = false;
};

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark;
  if (size < 2) return 0;
  const std::uint8_t script = data[0];
  const std::size_t read_size_bytes = data[1] == 0 ? services::file_buffer_bytes : data[1];
  const std::string_view contents(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string_view readable =
      contents.substr(0, contents.find(static_cast<char>(services::end_of_file_mark)));

  fuzz::OneFileDos dos(contents, read_size_bytes);
  TextStore store;
  {
    TextStoreInstallation installation(store);
    services::TextFiles files(dos, store);
    files.open_text_file(Text("DATA.TXT"), fuzz::number);
    fuzz::Reading(files, readable).run(script);
  }
  fuzz::require(!dos.is_open(), "the file's handle is closed when the files go");
  fuzz::require(store.used_bytes() == 0, "every text and file block gives its room back");
  return 0;
}
