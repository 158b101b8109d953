// The end-record search. A candidate is believed only when everything it says about the
// file checks out, because a comment or stored data may hold the same signature.
#include "archiver/end_record.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quillmark::archiver {
namespace {

/// One little-endian field of a record: where it starts and how wide it is.
struct Field {
  std::size_t offset_bytes;
  std::size_t width_bytes;
};

std::uint64_t read_field(std::span<const std::uint8_t> bytes, Field field) {
  std::uint64_t value = 0;
  for (std::size_t index = field.width_bytes; index > 0; --index) {
    value = (value << 8) | bytes[field.offset_bytes + index - 1];
  }
  return value;
}

constexpr Field signature_field{0, 4};

/// Where a record keeps what it says about the central directory.
struct DirectoryLayout {
  Field disk_number;
  Field directory_start_disk;
  Field entries_on_this_disk;
  Field entries_total;
  Field directory_size;
  Field directory_offset;
};

// The end of central directory record.
constexpr DirectoryLayout end_record_directory{{4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}};
constexpr Field end_record_comment_length{comment_length_offset_bytes, 2};

// The zip64 end of central directory locator.
namespace zip64_locator_field {
constexpr Field record_disk{4, 4};  // the disk holding the zip64 end record
constexpr Field record_offset{8, 8};
constexpr Field total_disks{16, 4};
}  // namespace zip64_locator_field

// The zip64 end of central directory record.
namespace zip64_record_field {
// The size of the rest of the record, counted from the end of this field.
constexpr Field remaining_size{4, 8};
constexpr std::size_t remaining_size_end_bytes =
    remaining_size.offset_bytes + remaining_size.width_bytes;
constexpr DirectoryLayout directory{{16, 4}, {20, 4}, {24, 8}, {32, 8}, {40, 8}, {48, 8}};
}  // namespace zip64_record_field

// The "see the zip64 record" markers in the end record's 16- and 32-bit fields.
constexpr std::uint64_t narrow_16_bit_marker = 0xFFFF;
constexpr std::uint64_t narrow_32_bit_marker = 0xFFFFFFFF;

/// What the central directory is said to be, from the end record or its ZIP64 record.
struct DirectoryFields {
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

DirectoryFields read_directory_fields(std::span<const std::uint8_t> record,
                                      const DirectoryLayout& layout) {
  return {
      read_field(record, layout.disk_number),
      read_field(record, layout.directory_start_disk),
      read_field(record, layout.entries_on_this_disk),
      read_field(record, layout.entries_total),
      read_field(record, layout.directory_size),
      read_field(record, layout.directory_offset),
  };
}

enum class Verdict { agrees, spanned, disagrees, unreadable };

struct Evaluation {
  Verdict verdict = Verdict::disagrees;
  std::uint64_t prepended_bytes = 0;
  platform::HostError read_error{};
  bool zip64 = false;
  // Where what the record relies on ends (its central directory, or its ZIP64 record and
  // locator): a replacement of another record's comment must not write there. 0: nowhere.
  std::uint64_t relied_on_end = 0;
};

class Checker {
 public:
  explicit Checker(const ReadAt& read_at) : read_at_(read_at) {}

  /// Reads a 4-byte signature; nothing when the read fails.
  std::optional<std::uint32_t> signature_at(std::uint64_t offset) {
    std::array<std::uint8_t, signature_field.width_bytes> bytes{};
    if (!read(offset, bytes)) return std::nullopt;
    return static_cast<std::uint32_t>(read_field(bytes, signature_field));
  }

  bool read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const platform::HostResult<> done = read_at_(offset, buffer);
    if (!done) read_error_ = done.error();
    return done.ok();
  }

  /// Checks that the central directory lies where the fields say, ending at or before
  /// `directory_end_limit`, either at its stated offset or shifted by prepended bytes.
  Evaluation check_directory(const DirectoryFields& fields, std::uint64_t directory_end_limit) {
    if (fields.disk != 0 || fields.directory_disk != 0) return {Verdict::spanned};
    if (fields.entries_on_disk != fields.entries_total) return {};
    if (fields.entries_total == 0) {
      if (fields.directory_size != 0 || fields.directory_offset > directory_end_limit) return {};
      return {Verdict::agrees};
    }
    if (fields.entries_total > fields.directory_size / central_header_minimum_size_bytes) {
      return {};
    }
    if (fields.directory_size > directory_end_limit) return {};
    const std::uint64_t shifted_start = directory_end_limit - fields.directory_size;
    if (fields.directory_offset <= shifted_start) {
      if (signature_at(fields.directory_offset) == central_header_signature) {
        return {Verdict::agrees, 0, {}, false, fields.directory_offset + fields.directory_size};
      }
      if (fields.directory_offset < shifted_start &&
          signature_at(shifted_start) == central_header_signature) {
        return {Verdict::agrees,
                shifted_start - fields.directory_offset,
                {},
                false,
                directory_end_limit};
      }
    }
    if (read_failed()) return {Verdict::unreadable, 0, read_error_};
    return {};
  }

  /// The ZIP64 end record that a locator just before `end_position` points to, checked
  /// against the 16- and 32-bit fields of the plain end record.
  Evaluation check_zip64(std::uint64_t end_position, const DirectoryFields& plain) {
    std::array<std::uint8_t, zip64_locator_size_bytes> locator{};
    if (!read(end_position - zip64_locator_size_bytes, locator)) {
      return {Verdict::unreadable, 0, read_error_};
    }
    const std::uint64_t record_disk = read_field(locator, zip64_locator_field::record_disk);
    const std::uint64_t stated_offset = read_field(locator, zip64_locator_field::record_offset);
    const std::uint64_t total_disks = read_field(locator, zip64_locator_field::total_disks);
    if (record_disk != 0 || total_disks > 1) return {Verdict::spanned};

    const std::uint64_t locator_position = end_position - zip64_locator_size_bytes;
    std::array<std::uint8_t, zip64_end_record_size_bytes> record{};
    std::optional<std::uint64_t> record_position;
    auto record_ends_at_locator = [&](std::uint64_t position) {
      // Compared without adding to the locator's offset, which may be anything up to 2^64.
      if (position > locator_position ||
          locator_position - position < zip64_end_record_size_bytes) {
        return false;
      }
      if (!read(position, record)) return false;
      if (read_field(record, signature_field) != zip64_end_record_signature) return false;
      return position + zip64_record_field::remaining_size_end_bytes +
                 read_field(record, zip64_record_field::remaining_size) ==
             locator_position;
    };
    if (record_ends_at_locator(stated_offset)) {
      record_position = stated_offset;
    } else if (locator_position >= zip64_end_record_size_bytes &&
               locator_position - zip64_end_record_size_bytes > stated_offset &&
               record_ends_at_locator(locator_position - zip64_end_record_size_bytes)) {
      record_position = locator_position - zip64_end_record_size_bytes;
    }
    if (!record_position) {
      if (read_failed()) return {Verdict::unreadable, 0, read_error_};
      return {};
    }

    const DirectoryFields wide = read_directory_fields(record, zip64_record_field::directory);
    // Each narrow field holds either the value itself or its "see ZIP64" marker.
    auto narrow_agrees = [](std::uint64_t narrow, std::uint64_t full, std::uint64_t marker) {
      return narrow == marker || narrow == full;
    };
    if (!narrow_agrees(plain.disk, wide.disk, narrow_16_bit_marker) ||
        !narrow_agrees(plain.directory_disk, wide.directory_disk, narrow_16_bit_marker)) {
      return {Verdict::spanned};
    }
    if (!narrow_agrees(plain.entries_on_disk, wide.entries_on_disk, narrow_16_bit_marker) ||
        !narrow_agrees(plain.entries_total, wide.entries_total, narrow_16_bit_marker) ||
        !narrow_agrees(plain.directory_size, wide.directory_size, narrow_32_bit_marker) ||
        !narrow_agrees(plain.directory_offset, wide.directory_offset, narrow_32_bit_marker)) {
      return {};
    }
    Evaluation evaluation = check_directory(wide, *record_position);
    if (evaluation.verdict == Verdict::agrees) {
      // The shift found from the directory must match the one the record showed.
      const std::uint64_t record_shift = *record_position - stated_offset;
      if (evaluation.prepended_bytes != record_shift) return {};
      evaluation.zip64 = true;
      evaluation.relied_on_end = end_position;
    }
    return evaluation;
  }

 private:
  bool read_failed() const { return read_error_.error != 0; }

  const ReadAt& read_at_;
  platform::HostError read_error_{};
};

Evaluation evaluate_candidate(Checker& checker, std::span<const std::uint8_t> record,
                              std::uint64_t position) {
  const DirectoryFields plain = read_directory_fields(record, end_record_directory);
  if (position >= zip64_locator_size_bytes &&
      checker.signature_at(position - zip64_locator_size_bytes) == zip64_locator_signature) {
    const Evaluation wide = checker.check_zip64(position, plain);
    if (wide.verdict != Verdict::disagrees) return wide;
    // The four bytes before the record may belong to a central header that merely ends with
    // them; such an archive is still whole if the plain record agrees on its own.
  }
  return checker.check_directory(plain, position);
}

/// The end of the file as read so far, grown backwards on demand; reads of what it holds
/// are served from it, so that an ordinary archive is read once.
class Tail {
 public:
  Tail(std::uint64_t file_size_bytes, const ReadAt& read_at)
      : file_size_(file_size_bytes), start_(file_size_bytes), read_at_(read_at) {}

  std::uint64_t start() const { return start_; }
  std::uint64_t file_size() const { return file_size_; }

  /// Reads the bytes from `start` to where the tail began, unless it begins there already.
  platform::HostResult<> read_back_to(std::uint64_t start) {
    if (start >= start_) return platform::Done{};
    std::vector<std::uint8_t> grown(start_ - start + bytes_.size());
    const auto added = static_cast<std::size_t>(start_ - start);
    if (const platform::HostResult<> read = read_at_(start, std::span(grown.data(), added));
        !read) {
      return read.error();
    }
    std::copy(bytes_.begin(), bytes_.end(), grown.begin() + static_cast<std::ptrdiff_t>(added));
    bytes_ = std::move(grown);
    start_ = start;
    return platform::Done{};
  }

  std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t size) const {
    return std::span(bytes_).subspan(static_cast<std::size_t>(offset - start_), size);
  }

  /// Reads through the tail where it holds the bytes, from the file otherwise.
  platform::HostResult<> read(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (offset >= start_ && offset - start_ <= bytes_.size() &&
        buffer.size() <= bytes_.size() - (offset - start_)) {
      const std::span<const std::uint8_t> held = at(offset, buffer.size());
      std::copy(held.begin(), held.end(), buffer.begin());
      return platform::Done{};
    }
    return read_at_(offset, buffer);
  }

  /// How many zero bytes end the tail.
  std::uint64_t trailing_zero_bytes() const {
    const auto last =
        std::find_if(bytes_.rbegin(), bytes_.rend(), [](std::uint8_t byte) { return byte != 0; });
    return static_cast<std::uint64_t>(last - bytes_.rbegin());
  }

 private:
  std::uint64_t file_size_;
  std::uint64_t start_;
  std::vector<std::uint8_t> bytes_;
  const ReadAt& read_at_;
};

/// A record whose fields agree with the file.
struct Candidate {
  std::uint64_t position = 0;
  std::uint16_t comment_length = 0;
  Evaluation evaluation;

  std::uint64_t comment_end() const { return position + end_record_size_bytes + comment_length; }
};

/// What one pass over a stretch of the tail found.
struct Findings {
  std::vector<Candidate> agreeing;  // nearest the end first
  std::vector<std::uint64_t> spanned_ending_file;
  bool saw_signature = false;
};

/// Looks at every signature starting in [from, to), from the end backwards.
Result<Findings, ArchiveFault> scan(const Tail& tail, Checker& checker, std::uint64_t from,
                                    std::uint64_t to) {
  Findings found;
  for (std::uint64_t position = to; position-- > from;) {
    const std::span<const std::uint8_t> record = tail.at(position, end_record_size_bytes);
    if (read_field(record, signature_field) != end_record_signature) continue;
    found.saw_signature = true;
    // The comment may end before the end of the file (padding, or what an interrupted
    // shortening left of a longer comment) or run past it (an interrupted lengthening).
    const auto comment_length =
        static_cast<std::uint16_t>(read_field(record, end_record_comment_length));
    const Evaluation evaluation = evaluate_candidate(checker, record, position);
    switch (evaluation.verdict) {
      case Verdict::agrees:
        found.agreeing.push_back({position, comment_length, evaluation});
        break;
      case Verdict::spanned:
        // Only a record that ends the file is believed to say so: any signature in the
        // old comment or in padding is a candidate now, and its fields may be anything.
        if (position + end_record_size_bytes + comment_length == tail.file_size()) {
          found.spanned_ending_file.push_back(position);
        }
        break;
      case Verdict::unreadable:
        return ArchiveFault{ArchiveProblem::unreadable, evaluation.read_error};
      case Verdict::disagrees:
        break;
    }
  }
  return found;
}

/// True when replacing the comment of `candidate` would write over what another agreeing
/// record relies on.
bool cuts_into_another(const Candidate& candidate, const std::vector<Candidate>& agreeing) {
  const std::uint64_t first_written = candidate.position + comment_length_offset_bytes;
  return std::any_of(agreeing.begin(), agreeing.end(), [&](const Candidate& other) {
    return other.evaluation.relied_on_end > first_written;
  });
}

/// The record to take among those found near the end, or the fault that settles it; nothing
/// when the search must look further back.
std::optional<Result<const Candidate*, ArchiveFault>> choose(const Findings& found,
                                                             std::uint64_t file_size) {
  // Earliest first among the records that end the file, a spanned one included.
  for (auto candidate = found.agreeing.rbegin(); candidate != found.agreeing.rend(); ++candidate) {
    if (candidate->comment_end() != file_size) continue;
    const bool spanned_before =
        std::any_of(found.spanned_ending_file.begin(), found.spanned_ending_file.end(),
                    [&](std::uint64_t position) { return position < candidate->position; });
    if (spanned_before) return ArchiveFault{ArchiveProblem::spanned};
    if (!cuts_into_another(*candidate, found.agreeing)) return &*candidate;
  }
  if (!found.spanned_ending_file.empty()) return ArchiveFault{ArchiveProblem::spanned};
  if (!found.agreeing.empty()) return &found.agreeing.front();
  return std::nullopt;
}

EndRecord end_record_of(const Candidate& candidate, const Tail& tail) {
  EndRecord record;
  record.position = candidate.position;
  record.comment_length = candidate.comment_length;
  record.has_zip64_locator = candidate.evaluation.zip64;
  record.prepended_bytes = candidate.evaluation.prepended_bytes;
  const std::uint64_t file_size = tail.file_size();
  if (candidate.comment_end() < file_size) {
    record.trailing_bytes = file_size - candidate.comment_end();
  }
  const std::span<const std::uint8_t> after =
      tail.at(candidate.position, static_cast<std::size_t>(file_size - candidate.position));
  record.record_and_after.assign(after.begin(), after.end());
  return record;
}

}  // namespace

Result<EndRecord, ArchiveFault> locate_end_record(std::uint64_t file_size_bytes,
                                                  const ReadAt& read_at) {
  if (file_size_bytes < end_record_size_bytes) return ArchiveFault{};
  constexpr std::uint64_t reach_bytes = end_record_size_bytes + maximum_comment_length_bytes;
  Tail tail(file_size_bytes, read_at);
  if (const platform::HostResult<> read =
          tail.read_back_to(file_size_bytes - std::min(file_size_bytes, reach_bytes));
      !read) {
    return ArchiveFault{ArchiveProblem::unreadable, read.error()};
  }
  const ReadAt read_through_tail = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return tail.read(offset, buffer);
  };
  Checker checker(read_through_tail);
  const std::uint64_t near_start = tail.start();
  const auto near = scan(tail, checker, near_start, file_size_bytes - end_record_size_bytes + 1);
  if (!near) return near.error();
  if (const auto chosen = choose(*near, file_size_bytes)) {
    if (!*chosen) return chosen->error();
    return end_record_of(***chosen, tail);
  }

  // Nothing within reach of the end: perhaps zero padding stands between the record and
  // the end. The zeros are counted (up to the most looked through), and the record must
  // be followed by nothing but them.
  std::uint64_t zeros = tail.trailing_zero_bytes();
  while (zeros == file_size_bytes - tail.start() && tail.start() > 0 &&
         zeros < maximum_zero_padding_bytes) {
    const std::uint64_t step = std::min<std::uint64_t>(tail.start(), reach_bytes);
    if (const platform::HostResult<> read = tail.read_back_to(tail.start() - step); !read) {
      return ArchiveFault{ArchiveProblem::unreadable, read.error()};
    }
    zeros = tail.trailing_zero_bytes();
  }
  zeros = std::min<std::uint64_t>(zeros, maximum_zero_padding_bytes);
  const std::uint64_t padded_start =
      file_size_bytes - std::min(file_size_bytes, zeros + reach_bytes);
  bool saw_signature = near->saw_signature;
  if (padded_start < near_start) {
    if (const platform::HostResult<> read = tail.read_back_to(padded_start); !read) {
      return ArchiveFault{ArchiveProblem::unreadable, read.error()};
    }
    const auto far = scan(tail, checker, padded_start, near_start);
    if (!far) return far.error();
    saw_signature = saw_signature || far->saw_signature;
    for (const Candidate& candidate : far->agreeing) {
      if (candidate.comment_end() >= file_size_bytes - zeros) {
        return end_record_of(candidate, tail);
      }
    }
  }
  return ArchiveFault{saw_signature ? ArchiveProblem::damaged : ArchiveProblem::not_an_archive};
}

bool holds_end_record_signature(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4> signature{'P', 'K', 5, 6};
  return std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end()) != bytes.end();
}

}  // namespace quillmark::archiver
