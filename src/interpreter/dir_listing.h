// The text that DIR writes: DOS's column layout with CR LF line ends. A pure formatter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmark::interpreter {

/// A local date and time as DIR shows it.
struct DosTimestamp {
  int year = 1980;
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
};

/// One listed entry.
struct DirListingEntry {
  std::string name;  // the DOS name: "A.ZIP", "README", "." or ".."
  bool directory = false;
  std::uint64_t size_bytes = 0;
  DosTimestamp modified;
};

/// A whole listing. No entries means nothing matched.
struct DirListing {
  std::string directory_path;  // "C:\ZIPS", or "C:\" for the root
  std::vector<DirListingEntry> entries;
  std::uint64_t free_bytes = 0;
};

/// One entry line without its line end: base name in columns 1-8, extension in 10-12, the
/// size right-aligned in 13-22 or "<DIR>" in 14-18, the date mm-dd-yy in 24-31 and the
/// time on the 12-hour clock (" 5:00a", "12:30p") in 34-39.
std::string dir_entry_line(const DirListingEntry& entry);

/// The listing: an empty line, the volume and directory lines, an empty line, the entry
/// lines, the count and byte lines; or "File not found" after the header.
std::string format_dir_listing(const DirListing& listing);

/// The listing in pieces, for one written as its entries are found: the lines before the
/// entries, each entry's line with its line end, and the lines after `count` entries of
/// `total_bytes` in all ("File not found" when there are none).
std::string dir_listing_header(const std::string& directory_path);
std::string dir_listing_line(const DirListingEntry& entry);
std::string dir_listing_footer(std::size_t count, std::uint64_t total_bytes,
                               std::uint64_t free_bytes);

}  // namespace quillmark::interpreter
