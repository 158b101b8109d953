// DIR's layout.
#include "interpreter/dir_listing.h"

#include <cstdio>

namespace quillmark::interpreter {

namespace {

constexpr const char* line_end = "\r\n";

// Pads but never cuts: a text longer than its width keeps all its characters and pushes the later
// columns right.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The width is a minimum, as in `padded`. A 64-bit value has at most 20 digits, so the buffer
// holds it at the widths used here, up to 22.
std::string right_aligned(std::uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*llu", width, static_cast<unsigned long long>(value));
  return buffer;
}

std::string header(const std::string& directory_path) {
  return std::string(line_end) + " Volume in drive C has no label" + line_end + " Directory of " +
         directory_path + line_end + line_end;
}

}  // namespace

std::string dir_entry_line(const DirListingEntry& entry) {
  std::string base = entry.name;
  std::string extension;
  // Splitting these two at their first dot would leave an empty base name, so they stay whole in
  // the name column.
  if (entry.name != "." && entry.name != "..") {
    const std::size_t dot = entry.name.find('.');
    if (dot != std::string::npos) {
      base = entry.name.substr(0, dot);
      extension = entry.name.substr(dot + 1);
    }
  }
  std::string line = padded(base, 8) + " " + padded(extension, 3);
  // Both forms fill ten columns, so the date starts at the same place for files and directories.
  line += entry.directory ? std::string(" <DIR>    ") : right_aligned(entry.size_bytes, 10);

  const DosTimestamp& time = entry.modified;
  // Hour 0 becomes 12 with 'a', 12 stays 12 with 'p', and 13 becomes 1 with 'p'.
  const int hour_12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, " %02d-%02d-%02d  %2d:%02d%c", time.month % 100,
                time.day % 100, time.year % 100, hour_12, time.minute % 100,
                time.hour < 12 ? 'a' : 'p');
  return line + stamp;
}

std::string dir_listing_header(const std::string& directory_path) {
  return header(directory_path);
}

std::string dir_listing_line(const DirListingEntry& entry) {
  return dir_entry_line(entry) + std::string(line_end);
}

std::string dir_listing_footer(std::size_t count, std::uint64_t total_bytes,
                               std::uint64_t free_bytes) {
  // The byte totals go unused here, so `run_dir` asks for free space only when something was
  // listed.
  if (count == 0) return std::string("File not found") + std::string(line_end);
  return right_aligned(count, 9) + " file(s)" + right_aligned(total_bytes, 11) + " bytes" +
         std::string(line_end) + right_aligned(free_bytes, 22) + " bytes free" +
         std::string(line_end);
}

std::string format_dir_listing(const DirListing& listing) {
  std::string text = dir_listing_header(listing.directory_path);
  std::uint64_t total_bytes = 0;
  for (const DirListingEntry& entry : listing.entries) {
    text += dir_listing_line(entry);
    // Directories count as entries but add no bytes. `run_dir` keeps the same sum for its
    // piecewise listing, so the two must change together.
    if (!entry.directory) total_bytes += entry.size_bytes;
  }
  return text + dir_listing_footer(listing.entries.size(), total_bytes, listing.free_bytes);
}

}  // namespace quillmark::interpreter
