// Finding a ZIP archive's end-of-central-directory record, the one place that holds the
// archive comment, and checking that it really describes the file before anything is
// changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/host_result.h"

namespace quillmark::archiver {

/// Sizes and signatures of the records at the end of an archive.
inline constexpr std::size_t end_record_size_bytes = 22;
inline constexpr std::size_t zip64_locator_size_bytes = 20;
inline constexpr std::size_t zip64_end_record_size_bytes = 56;
inline constexpr std::size_t central_header_minimum_size_bytes = 46;
inline constexpr std::size_t comment_length_offset_bytes = 20;
inline constexpr std::size_t maximum_comment_length_bytes = 65535;
// The most zero padding looked through for a record: streaming writers pad to a block, and
// no writer pads by more.
inline constexpr std::size_t maximum_zero_padding_bytes = 1 << 20;
inline constexpr std::uint32_t end_record_signature = 0x06054b50;     // PK\5\6
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;  // PK\6\7
inline constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;

/// The end record that was found and what it says.
struct EndRecord {
  std::uint64_t position = 0;        // offset of its signature in the file
  std::uint16_t comment_length = 0;  // as the record states it
  bool has_zip64_locator = false;
  std::uint64_t prepended_bytes = 0;  // data before the archive that its offsets ignore
  // Bytes after the stated comment up to the end of the file (zero padding, or what an
  // interrupted replacement left), which a replacement drops.
  std::uint64_t trailing_bytes = 0;
  // The record and every byte after it, as the search read them.
  std::vector<std::uint8_t> record_and_after;

  std::uint64_t comment_position() const { return position + end_record_size_bytes; }
};

/// Why a file has no usable end record.
enum class ArchiveProblem {
  not_an_archive,  // no end-record signature at all
  damaged,         // signatures, but none that agrees with the file
  spanned,         // the last piece of an archive split over several disks
  unreadable,      // a read failed; see `read_error`
};

struct ArchiveFault {
  ArchiveProblem problem = ArchiveProblem::not_an_archive;
  platform::HostError read_error{};  // the read that failed
};

/// Reads exactly `buffer.size()` bytes at `offset`.
using ReadAt =
    std::function<platform::HostResult<>(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

/// Finds the end record among those whose central directory fields agree with a file of
/// `file_size_bytes` (honouring a ZIP64 locator, and allowing bytes prepended before the
/// archive as a self-extractor has them). A record whose comment ends exactly at the end of
/// the file is preferred, the earliest if several, since any later one lies inside its
/// comment; but never one whose replacement would cut into the central directory of another
/// agreeing record, as a record forged inside an entry's data would. Only when none ends the
/// file is the agreeing record nearest the end taken: bytes after its comment (the rest of a
/// longer comment) and a comment cut short by the end of the file are what an interrupted
/// replacement leaves. Behind up to `maximum_zero_padding_bytes` of zeros, as streaming
/// writers pad, a record is found too; the tail is read further back only for a file that
/// ends in zeros and holds no record within reach of its end.
Result<EndRecord, ArchiveFault> locate_end_record(std::uint64_t file_size_bytes,
                                                  const ReadAt& read_at);

/// True when `bytes` hold the end-record signature anywhere.
bool holds_end_record_signature(std::span<const std::uint8_t> bytes);

}  // namespace quillmark::archiver
