// The end-record search. A candidate is believed only when everything it says about the
// file checks out, because a comment or stored data may hold the same signature.
#include "end_record.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quillmark::pkzip {
namespace {

std::uint64_t little_endian(std::span<const std::uint8_t> bytes, std::size_t offset,
                            std::size_t width_bytes) {
  std::uint64_t value = 0;
  for (std::size_t index = width_bytes; index > 0; --index) {
    value = (value << 8) | bytes[offset + index - 1];
  }
  return value;
}

/// What the central directory is said to be, from the end record or its ZIP64 record.
struct DirectoryFields {
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

enum class Verdict { agrees, spanned, disagrees, unreadable };

struct Evaluation {
  Verdict verdict = Verdict::disagrees;
  std::uint64_t prepended_bytes = 0;
  int read_error = 0;
  bool zip64 = false;
};

class Checker {
 public:
  explicit Checker(const ReadAt& read_at) : read_at_(read_at) {}

  /// Reads a 4-byte signature; nothing when the read fails.
  std::optional<std::uint32_t> signature_at(std::uint64_t offset) {
    std::array<std::uint8_t, 4> bytes{};
    if (read(offset, bytes) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(little_endian(bytes, 0, 4));
  }

  int read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const int error = read_at_(offset, buffer);
    if (error != 0) read_error_ = error;
    return error;
  }

  int read_error() const { return read_error_; }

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
        return {Verdict::agrees};
      }
      if (fields.directory_offset < shifted_start &&
          signature_at(shifted_start) == central_header_signature) {
        return {Verdict::agrees, shifted_start - fields.directory_offset};
      }
    }
    if (read_error_ != 0) return {Verdict::unreadable, 0, read_error_};
    return {};
  }

  /// The ZIP64 end record that a locator just before `end_position` points to, checked
  /// against the 16- and 32-bit fields of the plain end record.
  Evaluation check_zip64(std::uint64_t end_position, const DirectoryFields& plain) {
    std::array<std::uint8_t, zip64_locator_size_bytes> locator{};
    if (read(end_position - zip64_locator_size_bytes, locator) != 0) {
      return {Verdict::unreadable, 0, read_error_};
    }
    const std::uint64_t record_disk = little_endian(locator, 4, 4);
    const std::uint64_t stated_offset = little_endian(locator, 8, 8);
    const std::uint64_t total_disks = little_endian(locator, 16, 4);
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
      if (read(position, record) != 0) return false;
      if (little_endian(record, 0, 4) != zip64_end_record_signature) return false;
      return position + 12 + little_endian(record, 4, 8) == locator_position;
    };
    if (record_ends_at_locator(stated_offset)) {
      record_position = stated_offset;
    } else if (locator_position >= zip64_end_record_size_bytes &&
               locator_position - zip64_end_record_size_bytes > stated_offset &&
               record_ends_at_locator(locator_position - zip64_end_record_size_bytes)) {
      record_position = locator_position - zip64_end_record_size_bytes;
    }
    if (!record_position) {
      if (read_error_ != 0) return {Verdict::unreadable, 0, read_error_};
      return {};
    }

    const DirectoryFields wide{
        little_endian(record, 16, 4), little_endian(record, 20, 4), little_endian(record, 24, 8),
        little_endian(record, 32, 8), little_endian(record, 40, 8), little_endian(record, 48, 8),
    };
    // Each narrow field holds either the value itself or its "see ZIP64" marker.
    auto narrow_agrees = [](std::uint64_t narrow, std::uint64_t full, std::uint64_t marker) {
      return narrow == marker || narrow == full;
    };
    if (!narrow_agrees(plain.disk, wide.disk, 0xFFFF) ||
        !narrow_agrees(plain.directory_disk, wide.directory_disk, 0xFFFF)) {
      return {Verdict::spanned};
    }
    if (!narrow_agrees(plain.entries_on_disk, wide.entries_on_disk, 0xFFFF) ||
        !narrow_agrees(plain.entries_total, wide.entries_total, 0xFFFF) ||
        !narrow_agrees(plain.directory_size, wide.directory_size, 0xFFFFFFFF) ||
        !narrow_agrees(plain.directory_offset, wide.directory_offset, 0xFFFFFFFF)) {
      return {};
    }
    Evaluation evaluation = check_directory(wide, *record_position);
    if (evaluation.verdict == Verdict::agrees) {
      // The shift found from the directory must match the one the record showed.
      const std::uint64_t record_shift = *record_position - stated_offset;
      if (evaluation.prepended_bytes != record_shift) return {};
      evaluation.zip64 = true;
    }
    return evaluation;
  }

 private:
  const ReadAt& read_at_;
  int read_error_ = 0;
};

Evaluation evaluate_candidate(Checker& checker, std::span<const std::uint8_t> record,
                              std::uint64_t position) {
  const DirectoryFields plain{
      little_endian(record, 4, 2),  little_endian(record, 6, 2),  little_endian(record, 8, 2),
      little_endian(record, 10, 2), little_endian(record, 12, 4), little_endian(record, 16, 4),
  };
  if (position >= zip64_locator_size_bytes &&
      checker.signature_at(position - zip64_locator_size_bytes) == zip64_locator_signature) {
    const Evaluation wide = checker.check_zip64(position, plain);
    if (wide.verdict != Verdict::disagrees) return wide;
    // The four bytes before the record may belong to a central header that merely ends with
    // them; such an archive is still whole if the plain record agrees on its own.
  }
  return checker.check_directory(plain, position);
}

}  // namespace

std::variant<EndRecord, ArchiveFault> locate_end_record(std::uint64_t file_size_bytes,
                                                        const ReadAt& read_at) {
  if (file_size_bytes < end_record_size_bytes) return ArchiveFault{};
  const std::uint64_t tail_size = std::min<std::uint64_t>(
      file_size_bytes, end_record_size_bytes + maximum_comment_length_bytes);
  const std::uint64_t tail_start = file_size_bytes - tail_size;
  std::vector<std::uint8_t> tail(tail_size);
  if (const int error = read_at(tail_start, tail); error != 0) {
    return ArchiveFault{ArchiveProblem::unreadable, error};
  }

  Checker checker(read_at);
  bool saw_signature = false;
  for (std::size_t index = tail.size() - end_record_size_bytes + 1; index-- > 0;) {
    const std::span<const std::uint8_t> record(tail.data() + index, end_record_size_bytes);
    if (little_endian(record, 0, 4) != end_record_signature) continue;
    saw_signature = true;
    const std::uint64_t position = tail_start + index;
    const auto comment_length = static_cast<std::uint16_t>(little_endian(record, 20, 2));
    if (position + end_record_size_bytes + comment_length != file_size_bytes) continue;

    const Evaluation evaluation = evaluate_candidate(checker, record, position);
    switch (evaluation.verdict) {
      case Verdict::agrees:
        return EndRecord{position, comment_length, evaluation.zip64, evaluation.prepended_bytes};
      case Verdict::spanned:
        return ArchiveFault{ArchiveProblem::spanned};
      case Verdict::unreadable:
        return ArchiveFault{ArchiveProblem::unreadable, evaluation.read_error};
      case Verdict::disagrees:
        break;
    }
  }
  return ArchiveFault{saw_signature ? ArchiveProblem::damaged : ArchiveProblem::not_an_archive};
}

bool holds_end_record_signature(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4> signature{'P', 'K', 5, 6};
  return std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end()) != bytes.end();
}

}  // namespace quillmark::pkzip
