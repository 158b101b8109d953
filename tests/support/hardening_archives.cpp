// Byte-exact checks of archives after a run.
#include "hardening_archives.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillmark::testing {
namespace {

// Works out the exact bytes an archive should hold once its comment is replaced, and compares
// files with them. A snapshot reads a directory's regular files before a run; afterwards each
// check reads the file again and compares it with the stored bytes, or with those bytes passed
// through with_comment.
constexpr std::string_view end_record_signature{"PK\x05\x06", 4};
constexpr std::size_t end_record_bytes = 22;
constexpr std::size_t comment_length_offset = 20;

std::size_t little_endian_16(std::string_view bytes, std::size_t at) {
  // The low byte comes first, so 1C 00 gives 28. The casts through unsigned char keep a byte of
  // 0x80 or more from turning negative.
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

}  // namespace

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string with_comment(std::string_view archive, std::string_view comment) {
  // The loop's start is an unsigned subtraction, which would wrap round for anything shorter than
  // 22 bytes.
  if (archive.size() < end_record_bytes) return {};
  // The last end record whose comment length reaches exactly to the end of the file.
  for (std::size_t at = archive.size() - end_record_bytes + 1; at-- > 0;) {
    if (archive.substr(at, 4) != end_record_signature) continue;
    // A signature that merely occurs in other data seldom passes this sum. In a 100-byte archive
    // with a 10-byte comment the record is at 68: 68 + 22 + 10 = 100.
    if (at + end_record_bytes + little_endian_16(archive, at + comment_length_offset) !=
        archive.size())
      continue;
    std::string result(archive.substr(0, at + comment_length_offset));
    // Low byte first again: a 300-byte comment gives 2C 01. Two bytes hold lengths up to 65535.
    result += static_cast<char>(comment.size() & 0xFF);
    result += static_cast<char>((comment.size() >> 8) & 0xFF);
    result += comment;
    return result;
  }
  return {};
}

FileSnapshot::FileSnapshot(const std::filesystem::path& directory) : directory_(directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file())
      bytes_[entry.path().filename().string()] = file_bytes(entry.path());
  }
}

::testing::AssertionResult FileSnapshot::unchanged(const std::string& name) const {
  const std::string now = file_bytes(directory_ / name);
  // A name the snapshot does not hold makes at() throw, so only files present before the run can
  // be checked.
  if (now == bytes_.at(name)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " changed: " << bytes_.at(name).size()
                                       << " bytes before, " << now.size() << " after";
}

::testing::AssertionResult FileSnapshot::updated(const std::string& name,
                                                 std::string_view comment) const {
  const std::string expected = with_comment(bytes_.at(name), comment);
  if (expected.empty())
    return ::testing::AssertionFailure() << name << " was not an archive to begin with";
  const std::string now = file_bytes(directory_ / name);
  if (now == expected) return ::testing::AssertionSuccess();
  // Tested after success, so an archive that already carried this very comment counts as updated.
  if (now == bytes_.at(name)) return ::testing::AssertionFailure() << name << " was not updated";
  return ::testing::AssertionFailure()
         << name << " holds neither the new comment nor the old "
         << "bytes (" << now.size() << " bytes; expected " << expected.size() << ")";
}

}  // namespace quillmark::testing
