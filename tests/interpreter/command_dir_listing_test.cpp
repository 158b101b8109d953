// DIR's layout, column by column.
#include <gtest/gtest.h>

#include "interpreter/dir_listing.h"

namespace quillmark::interpreter {
namespace {

// The name is padded to 9 columns and the extension to 3, then the size is set right in 10, so
// 1234567890 touches the extension's columns. A directory shows <DIR> and its size, such as 4096,
// is not printed. "." and ".." are not split at their points. Hour 0 prints as 12 with "a", hour
// 12 as 12 with "p", and 13 as 1 with "p".
TEST(DirListing, EntryLines) {
  struct Case {
    DirListingEntry entry;
    const char* line;
  };
  const Case cases[] = {
      {{"COMMAND.COM", false, 47845, {1991, 4, 9, 5, 0}},
       "COMMAND  COM     47845 04-09-91   5:00a"},
      {{"A.ZIP", false, 0, {2024, 12, 31, 23, 59}}, "A        ZIP         0 12-31-24  11:59p"},
      {{"README", false, 1234567890, {2000, 1, 1, 0, 5}},
       "README      1234567890 01-01-00  12:05a"},
      {{"ZIPS", true, 4096, {2023, 6, 15, 12, 30}}, "ZIPS         <DIR>     06-15-23  12:30p"},
      {{".", true, 0, {2023, 6, 15, 13, 1}}, ".            <DIR>     06-15-23   1:01p"},
      {{"..", true, 0, {2023, 6, 15, 11, 0}}, "..           <DIR>     06-15-23  11:00a"},
      {{"MYLO~0I0.ZIP", false, 2, {2026, 2, 3, 4, 7}}, "MYLO~0I0 ZIP         2 02-03-26   4:07a"},
  };
  for (const Case& c : cases) {
    const std::string line = dir_entry_line(c.entry);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), 39u) << c.line;
  }
}

// Entries keep the order they are given in, without sorting. The directory SUB counts as one of
// the 3 files but adds nothing to the bytes: 1234 + 0 + 1234 = 2468.
TEST(DirListing, WholeListing) {
  DirListing listing;
  listing.directory_path = "C:\\ZIPS";
  listing.free_bytes = 1234567;
  listing.entries = {{"A.ZIP", false, 1234, {1993, 3, 4, 5, 6}},
                     {"SUB", true, 0, {1993, 3, 4, 17, 6}},
                     {"B.ZIP", false, 1234, {1993, 3, 4, 5, 6}}};
  EXPECT_EQ(format_dir_listing(listing),
            "\r\n"
            " Volume in drive C has no label\r\n"
            " Directory of C:\\ZIPS\r\n"
            "\r\n"
            "A        ZIP      1234 03-04-93   5:06a\r\n"
            "SUB          <DIR>     03-04-93   5:06p\r\n"
            "B        ZIP      1234 03-04-93   5:06a\r\n"
            "        3 file(s)       2468 bytes\r\n"
            "               1234567 bytes free\r\n");

  listing.directory_path = "C:\\";
  // With no entries, "File not found" replaces both total lines, although free_bytes is still set
  // from above.
  listing.entries.clear();
  EXPECT_EQ(format_dir_listing(listing),
            "\r\n"
            " Volume in drive C has no label\r\n"
            " Directory of C:\\\r\n"
            "\r\n"
            "File not found\r\n");
}

}  // namespace
}  // namespace quillmark::interpreter
