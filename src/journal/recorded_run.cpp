// The journal's bytes, both ways. A file is a header (magic and version), then records,
// each [type: 1][length: 4][payload][CRC-32 of type, length and payload: 4]; integers are
// little-endian of fixed width, strings and byte runs a 4-byte length and their bytes.
#include "journal/recorded_run.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "core/crc32.h"
#include "host/file_times.h"

namespace quillmark::journal {
namespace {

// Turns a run into journal bytes and back. The encoders append to the caller's vector, and their
// order matters: header, run start, blobs ahead of the directories that refer to them by index,
// then the end and taken-back records. decode walks the records in one pass and stops at the first
// that is cut short, fails its CRC or breaks the order, keeping what came before and noting its
// length in valid_bytes. decode_run keeps blobs and archives, while outline_run makes the same
// checks but only counts the archives.
constexpr std::array<std::uint8_t, 8> magic = {'Q', 'M', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr std::uint32_t format_version = 1;
constexpr std::size_t header_bytes = magic.size() + 4;
// Also the smallest possible record: an empty blob takes exactly these 9 bytes.
constexpr std::size_t record_frame_bytes = 1 + 4 + 4;  // type and length before, CRC after

// These values are stored in the files, so renumbering one would make existing journals
// unreadable. A value not listed here ends decoding at that record.
enum class RecordType : std::uint8_t {
  run_start = 1,  // start time, working directory, list file
  blob = 2,       // the blob's bytes; its index is how many blobs came before it
  directory = 3,  // host path, new comment's blob, archive count, the archives
  end = 4,        // ending, changed, left
  undone = 5,     // when it was taken back
  archives = 6,   // archive count, more archives of the directory recorded last
};

// Each archive of a directory record: name (4 + its bytes), device, inode, size (8 each),
// access and modification times (8 for the seconds, 4 for the nanoseconds, each), the
// stated comment length (2), the old tail's blob (4).
constexpr std::size_t archive_fixed_bytes = 4 + 8 * 3 + 12 * 2 + 2 + 4;
constexpr long nanoseconds_per_second = 1'000'000'000;

// --- Writing ---------------------------------------------------------------------------

template <typename Integer>
void put(std::vector<std::uint8_t>& out, Integer value) {
  using Unsigned = std::make_unsigned_t<Integer>;
  // Made unsigned so that the shifts bring in zeros for negative values too. The lowest byte goes
  // out first: a 16-bit 0x1234 is written as 34 12.
  auto bits = static_cast<Unsigned>(value);
  for (std::size_t index = 0; index < sizeof(Integer); ++index) {
    out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bits = static_cast<Unsigned>(bits >> 4 >> 4);  // two steps: no shift by the full width
  }
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A string of at most 4 GiB: the caller has checked the record's length.
void put_string(std::vector<std::uint8_t>& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  put_bytes(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Takes 12 bytes whatever the widths of the host's timespec; archive_fixed_bytes counts on that.
void put_time(std::vector<std::uint8_t>& out, const timespec& time) {
  put(out, static_cast<std::int64_t>(time.tv_sec));
  put(out, static_cast<std::uint32_t>(time.tv_nsec));
}

// Starts a record; its length and CRC are filled in by finish_record.
std::size_t begin_record(std::vector<std::uint8_t>& out, RecordType type) {
  // An offset is handed back, not a pointer, because the vector may move its bytes as the payload
  // is appended.
  const std::size_t start = out.size();
  out.push_back(static_cast<std::uint8_t>(type));
  put(out, std::uint32_t{0});
  return start;
}

void finish_record(std::vector<std::uint8_t>& out, std::size_t start) {
  // The 5 bytes taken off are the type and the length field itself. A taken-back record holds 1 +
  // 4 + 8 = 13 bytes at this point, so its length is 8.
  const auto length = static_cast<std::uint32_t>(out.size() - start - 5);
  for (std::size_t index = 0; index < 4; ++index)
    out[start + 1 + index] = static_cast<std::uint8_t>(length >> (8 * index));
  // Must follow the filling in of the length, which the CRC covers. The sum is worked out before
  // put appends its four bytes, so it does not include itself.
  put(out, crc32(std::span(out).subspan(start)));
}

// The most a record's 4-byte length can state. Encoders of blobs and archives compare against it
// before writing, since finish_record would silently cut a larger length down.
constexpr std::uint64_t largest_payload = std::numeric_limits<std::uint32_t>::max();

// --- Reading ---------------------------------------------------------------------------

// Reads fields from one record's payload; every read is bounded by what is left of it.
class Fields {
 public:
  // Only a view is kept: the journal's bytes must outlive this object.
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Cannot wrap, as position_ moves only after a read has been checked against what is left.
  std::size_t left() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ == bytes_.size(); }

  // Reads a whole little-endian integer or, when too few bytes are left, returns false with both
  // the value and the position untouched.
  template <typename Integer>
  bool get(Integer& value) {
    if (left() < sizeof(Integer)) return false;
    std::make_unsigned_t<Integer> bits = 0;
    // Runs from the last byte to the first, as the highest is stored last: 34 12 gives 0x12, then
    // 0x1234.
    for (std::size_t index = sizeof(Integer); index > 0; --index)
      bits = static_cast<decltype(bits)>((bits << 4 << 4) | bytes_[position_ + index - 1]);
    value = static_cast<Integer>(bits);
    position_ += sizeof(Integer);
    return true;
  }

  // With a null `text` the string is stepped over but its length is still checked, so an outline
  // refuses the same records as a full decode. After a failure the length field may already be
  // consumed, so the record has to be given up.
  bool get_string(std::string* text) {
    std::uint32_t length = 0;
    if (!get(length) || length > left()) return false;
    if (text) text->assign(reinterpret_cast<const char*>(bytes_.data() + position_), length);
    position_ += length;
    return true;
  }

  bool get_time(timespec& time) {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    if (!get(seconds) || !get(nanoseconds) || nanoseconds >= nanoseconds_per_second) return false;
    // Matters where time_t is narrower than 64 bits: a time it cannot hold is refused, not cut
    // down to another one.
    if (seconds < std::numeric_limits<time_t>::min() ||
        seconds > std::numeric_limits<time_t>::max())
      return false;
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Reads `count` archives, the rest of a record's payload, each referring to a blob already
// seen; into `archives` when given.
bool read_archives(Fields& fields, std::uint32_t count, std::uint64_t blob_count,
                   std::vector<RecordedArchive>* archives) {
  // The count comes from the file, so it is held against the bytes left before memory is reserved
  // for it. An archive takes at least 58 bytes, so with 116 left a count of 3 is refused at once.
  if (count > fields.left() / archive_fixed_bytes) return false;
  if (archives) archives->reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    RecordedArchive archive;
    // The fields must be read in the order put_archives writes them. The blob index is tested
    // last: it must be no_blob or lie below the number of blobs seen so far.
    const bool well_formed = fields.get_string(archives ? &archive.name : nullptr) &&
                             fields.get(archive.device) && fields.get(archive.inode) &&
                             fields.get(archive.size) && fields.get_time(archive.access_time) &&
                             fields.get_time(archive.modification_time) &&
                             fields.get(archive.comment_length) && fields.get(archive.old_tail) &&
                             (archive.old_tail == no_blob || archive.old_tail < blob_count);
    if (!well_formed) return false;
    if (archives) archives->push_back(std::move(archive));
  }
  // Bytes left over after the last archive make the whole record unacceptable.
  return fields.at_end();
}

// Decodes records one by one into `outline`; with `details`, the blobs and archives are
// kept too. False when the header is not a journal's.
bool decode(std::span<const std::uint8_t> bytes, bool details, RunOutline& outline) {
  // The size is tested first, so the comparison and the version's subspan stay within the bytes.
  if (bytes.size() < header_bytes || !std::equal(magic.begin(), magic.end(), bytes.begin()))
    return false;
  {
    Fields header(bytes.subspan(magic.size(), 4));
    std::uint32_t version = 0;
    if (!header.get(version) || version != format_version) return false;
  }
  RecordedRun& run = outline.run;
  std::size_t position = header_bytes;
  std::uint64_t blob_count = 0;
  bool started = false;
  bool ended = false;
  bool has_directory = false;  // archives records add to the directory recorded last
  // A header with no usable record after it still decodes, with 12 valid bytes.
  outline.valid_bytes = position;
  for (;;) {
    const std::size_t left = bytes.size() - position;
    if (left < record_frame_bytes) break;
    Fields frame(bytes.subspan(position, 5));
    std::uint8_t type_byte = 0;
    std::uint32_t length = 0;
    // These two results need no check: at least 9 bytes are left, and the frame takes 5 of them.
    frame.get(type_byte);
    frame.get(length);
    // Written as a subtraction on the side known to be large enough, so a huge stated length
    // cannot overflow a sum. With 20 bytes left, a payload of up to 11 fits.
    if (length > left - record_frame_bytes) break;  // cut short
    const std::size_t checked_bytes = 5 + std::size_t{length};
    Fields stored_crc(bytes.subspan(position + checked_bytes, 4));
    std::uint32_t crc = 0;
    stored_crc.get(crc);
    // Type and length are covered too, so damage to either normally shows here, before the payload
    // is interpreted.
    if (crc != crc32(bytes.subspan(position, checked_bytes))) break;
    Fields fields(bytes.subspan(position + 5, length));

    const auto type = static_cast<RecordType>(type_byte);
    // Breaks when both sides differ: before the start any type but run_start ends the loop, and
    // after it a second run_start does.
    if (started != (type != RecordType::run_start)) break;  // the start first, and once
    // Each record is read whole into locals and taken only when its fields account for
    // every byte of it: a record this writer did not make changes nothing.
    bool taken = false;
    // A break inside a case leaves only the switch; `taken` is then still false, and the test
    // after the switch ends the loop.
    switch (type) {
      case RecordType::run_start: {
        std::int64_t start_time = 0;
        std::string working_directory, list_file;
        if (!fields.get(start_time) || !fields.get_string(&working_directory) ||
            !fields.get_string(&list_file) || !fields.at_end())
          break;
        run.start_time = start_time;
        run.working_directory = std::move(working_directory);
        run.list_file = std::move(list_file);
        started = taken = true;
        break;
      }
      case RecordType::blob: {
        // no_blob is kept free as the mark for "none", so no blob may get it as its index. Once
        // the end is recorded, only taken-back records are accepted.
        if (ended || blob_count >= no_blob) break;
        if (details) {
          const auto payload = bytes.subspan(position + 5, length);
          run.blobs.emplace_back(payload.begin(), payload.end());
        }
        // Counted without `details` too, since the index checks of later records rest on it.
        ++blob_count;
        taken = true;
        break;
      }
      case RecordType::directory: {
        if (ended) break;
        RecordedDirectory directory;
        std::uint32_t count = 0;
        if (!fields.get_string(&directory.host_path) || !fields.get(directory.new_comment) ||
            !fields.get(count))
          break;
        // A directory may refer only to blobs recorded before it: after two blobs, indexes 0 and 1
        // are good and 2 is refused.
        if (directory.new_comment != no_blob && directory.new_comment >= blob_count) break;
        if (!read_archives(fields, count, blob_count, details ? &directory.archives : nullptr))
          break;
        // Added only after read_archives has accepted the record, so a refused one does not
        // disturb the total.
        outline.archives += count;
        if (details) run.directories.push_back(std::move(directory));
        has_directory = taken = true;
        break;
      }
      case RecordType::archives: {
        std::uint32_t count = 0;
        // has_directory also guards the back() below, which needs at least one directory in the
        // vector.
        if (ended || !has_directory || !fields.get(count)) break;
        // Gathered apart first: read_archives may fail halfway, and the directory must not be left
        // with part of a record.
        std::vector<RecordedArchive> archives;
        if (!read_archives(fields, count, blob_count, details ? &archives : nullptr)) break;
        outline.archives += count;
        if (details) {
          std::vector<RecordedArchive>& into = run.directories.back().archives;
          into.insert(into.end(), std::make_move_iterator(archives.begin()),
                      std::make_move_iterator(archives.end()));
        }
        taken = true;
        break;
      }
      case RecordType::end: {
        std::uint8_t ending = 0;
        std::uint64_t changed = 0, left_unchanged = 0;
        if (ended || !fields.get(ending) || !fields.get(changed) || !fields.get(left_unchanged) ||
            !fields.at_end())
          break;
        // Tested as a number before the cast, so a byte outside this range never becomes a
        // RunEnding.
        if (ending < static_cast<std::uint8_t>(RunEnding::finished) ||
            ending > static_cast<std::uint8_t>(RunEnding::failed))
          break;
        run.ending = static_cast<RunEnding>(ending);
        run.changed = changed;
        run.left = left_unchanged;
        ended = taken = true;
        break;
      }
      case RecordType::undone: {
        std::int64_t when = 0;
        // `ended` is not asked for, so a run whose end was never recorded can still be marked as
        // taken back.
        if (!fields.get(when) || !fields.at_end()) break;
        run.undone_time = when;  // taken back again later: the latest stands
        taken = true;
        break;
      }
    }
    // Decoding ends here instead of skipping the record. Blob indexes are counted by position, so
    // a skipped blob would make later archives refer to the wrong bytes.
    if (!taken) break;
    // The 4 is the CRC: a taken-back record moves the position by 13 + 4 = 17.
    position += checked_bytes + 4;
    outline.valid_bytes = position;
  }
  // True even when a bad or cut record ended the loop; valid_bytes being less than the input's
  // size is the sign of that.
  return true;
}

}  // namespace

bool operator==(const RecordedArchive& left, const RecordedArchive& right) {
  using platform::same_time;
  return left.name == right.name && left.device == right.device && left.inode == right.inode &&
         left.size == right.size && same_time(left.access_time, right.access_time) &&
         same_time(left.modification_time, right.modification_time) &&
         left.comment_length == right.comment_length && left.old_tail == right.old_tail;
}

bool operator==(const RecordedDirectory& left, const RecordedDirectory& right) {
  return left.host_path == right.host_path && left.new_comment == right.new_comment &&
         left.archives == right.archives;
}

// Blobs are compared by position, so two runs with the same blobs in another order are unequal
// even when their archives amount to the same.
bool operator==(const RecordedRun& left, const RecordedRun& right) {
  return left.start_time == right.start_time && left.working_directory == right.working_directory &&
         left.list_file == right.list_file && left.blobs == right.blobs &&
         left.directories == right.directories && left.ending == right.ending &&
         left.changed == right.changed && left.left == right.left &&
         left.undone_time == right.undone_time;
}

// A journal with a damaged tail still yields a run, holding the records before the damage. This
// result does not tell that anything was dropped; outline_run's valid_bytes does.
std::optional<RecordedRun> decode_run(std::span<const std::uint8_t> bytes) {
  RunOutline outline;
  if (!decode(bytes, true, outline)) return std::nullopt;
  return std::move(outline.run);
}

// The blobs and directories of the outline's run stay empty; the number of archives is in the
// outline itself.
std::optional<RunOutline> outline_run(std::span<const std::uint8_t> bytes) {
  RunOutline outline;
  if (!decode(bytes, false, outline)) return std::nullopt;
  return outline;
}

// Must be written once, ahead of the first record; decode looks for it only at the start of the
// bytes.
void encode_header(std::vector<std::uint8_t>& out) {
  put_bytes(out, magic);
  put(out, format_version);
}

void encode_run_start(std::vector<std::uint8_t>& out, std::int64_t start_time,
                      std::string_view working_directory, std::string_view list_file) {
  // Two host paths: far below the 4 GiB of a record.
  const std::size_t start = begin_record(out, RecordType::run_start);
  put(out, start_time);
  put_string(out, working_directory);
  put_string(out, list_file);
  finish_record(out, start);
}

// Returns false, with `out` untouched, when the bytes do not fit one record. The index is not
// stored: it is the number of blobs already in the journal, which the caller has to know to refer
// to this one.
bool encode_blob(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > largest_payload) return false;
  const std::size_t start = begin_record(out, RecordType::blob);
  put_bytes(out, bytes);
  finish_record(out, start);
  return true;
}

namespace {

// The count's 4 bytes, then 58 and the name for each archive: names of 5 and 7 bytes give 4 + 63 +
// 65 = 132. Summed in 64 bits so that a total beyond the 32-bit limit is seen as such.
std::uint64_t archives_payload(std::span<const RecordedArchive> archives) {
  std::uint64_t payload = 4;
  for (const RecordedArchive& archive : archives)
    payload += archive_fixed_bytes + archive.name.size();
  return payload;
}

// Mirrors read_archives field by field. A change to the order or a width has to be made in both,
// and a width in archive_fixed_bytes as well.
void put_archives(std::vector<std::uint8_t>& out, std::span<const RecordedArchive> archives) {
  put(out, static_cast<std::uint32_t>(archives.size()));
  for (const RecordedArchive& archive : archives) {
    put_string(out, archive.name);
    put(out, archive.device);
    put(out, archive.inode);
    put(out, archive.size);
    put_time(out, archive.access_time);
    put_time(out, archive.modification_time);
    put(out, archive.comment_length);
    put(out, archive.old_tail);
  }
}

}  // namespace

bool encode_directory(std::vector<std::uint8_t>& out, const RecordedDirectory& directory) {
  // Path length, path, the comment's blob index and the archives: a 10-byte path and one archive
  // with a 5-byte name give 4 + 10 + 4 + 67 = 85. Checked before anything is appended, so a
  // refusal leaves `out` as it was.
  const std::uint64_t payload =
      4 + directory.host_path.size() + 4 + archives_payload(directory.archives);
  if (payload > largest_payload) return false;
  out.reserve(out.size() + record_frame_bytes + payload);
  const std::size_t start = begin_record(out, RecordType::directory);
  put_string(out, directory.host_path);
  put(out, directory.new_comment);
  put_archives(out, directory.archives);
  finish_record(out, start);
  return true;
}

// The record names no directory: its archives join the one recorded last, so no other directory
// may be written in between. Without a directory before it, decode stops at this record.
bool encode_archives(std::vector<std::uint8_t>& out, std::span<const RecordedArchive> archives) {
  const std::uint64_t payload = archives_payload(archives);
  if (payload > largest_payload) return false;
  out.reserve(out.size() + record_frame_bytes + payload);
  const std::size_t start = begin_record(out, RecordType::archives);
  put_archives(out, archives);
  finish_record(out, start);
  return true;
}

// No size check is needed, as the payload is fixed at 1 + 8 + 8 = 17 bytes. Blobs, directories or
// a second end written after this would stop decode.
void encode_end(std::vector<std::uint8_t>& out, RunEnding ending, std::uint64_t changed,
                std::uint64_t left) {
  const std::size_t start = begin_record(out, RecordType::end);
  put(out, static_cast<std::uint8_t>(ending));
  put(out, changed);
  put(out, left);
  finish_record(out, start);
}

// May be appended more than once to the same journal; decode keeps the last time it reads.
void encode_undone(std::vector<std::uint8_t>& out, std::int64_t when) {
  const std::size_t start = begin_record(out, RecordType::undone);
  put(out, when);
  finish_record(out, start);
}

bool encode_run(std::vector<std::uint8_t>& out, const RecordedRun& run) {
  const std::size_t before = out.size();
  encode_header(out);
  encode_run_start(out, run.start_time, run.working_directory, run.list_file);
  bool fits = true;
  // Blobs go first because decode refuses an index it has not seen yet. Once one record does not
  // fit, the && skips the encoding of the rest.
  for (const auto& blob : run.blobs) fits = fits && encode_blob(out, blob);
  for (const auto& directory : run.directories) fits = fits && encode_directory(out, directory);
  if (!fits) {
    // Drops the header and whatever records were appended, so the caller's earlier bytes are all
    // that remains.
    out.resize(before);
    return false;
  }
  // An unfinished run is told by the lack of an end record, so its `changed` and `left` counts are
  // not written and do not come back from decode_run.
  if (run.ending != RunEnding::unfinished) encode_end(out, run.ending, run.changed, run.left);
  if (run.undone_time) encode_undone(out, *run.undone_time);
  return true;
}

}  // namespace quillmark::journal
