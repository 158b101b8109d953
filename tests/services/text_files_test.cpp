// Opening, reading through the buffer, closing and deleting files, with the DOS file
// services' refusals and faults injected.
#include "services/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/command_tail.h"
#include "support/expect_failure.h"
#include "support/fake_dos_files.h"

namespace quillmark::services {
namespace {

using platform::DosError;
using testing::failure_of;

// Shares one set of objects per test. The declaration order matters: files holds on to dos and
// store, so it must be built after them and destroyed before them, because its destructor closes
// handles in dos and gives blocks back to store.
class TextFilesTest : public ::testing::Test {
 protected:
  testing::FakeDosFiles dos;
  TextStore store;
  TextFiles files{dos, store};
};

// Reads a file line by line and checks the host read count after each line, so that a reader that
// bypasses the 512-byte buffer or refills it early fails at the exact line where the count
// departs.
TEST_F(TextFilesTest, OneHostReadPer512BytesWhateverTheReader) {
  // Lines of "Fnnn" ending in a lone carriage return: 5 bytes each, so line ends fall on
  // both sides of the buffer's edges and the look-ahead must cross them.
  std::string bytes;
  // Starting at 1000 keeps every number at four digits, so each line takes 6 bytes with its
  // carriage return and 300 lines give the 1800 bytes asserted below.
  for (int index = 0; index < 300; ++index) bytes += "F" + std::to_string(1000 + index) + "\r";
  ASSERT_EQ(bytes.size(), 1800u);
  dos.add_file("C:\\WORK\\LINES.TXT", bytes);
  files.open_text_file(Text("LINES.TXT"), 1);
  EXPECT_EQ(dos.read_count(), 0) << "opening reads nothing";
  for (int index = 0; index < 300; ++index) {
    ASSERT_EQ(files.read_text_line(1), "F" + std::to_string(1000 + index));
    // The line and the one character looked at after its carriage return; after the last
    // line that look finds the end with one more, empty read.
    const int bytes_seen = std::min((index + 1) * 6 + 1, 1800);
    // Rounds the bytes seen up to whole buffers. Index 84 has seen 85 * 6 + 1 = 511 bytes, one
    // read; index 85 has seen 517, two reads. Index 255 ends exactly at byte 1536, so only the
    // look-ahead to byte 1537 costs the fourth read. Index 299 is capped at 1800, four reads, plus
    // the empty one.
    const int expected_reads = (bytes_seen + 511) / 512 + (index == 299 ? 1 : 0);
    ASSERT_EQ(dos.read_count(), expected_reads) << "line " << index;
  }
  EXPECT_EQ(files.at_end(1), flag_true);
  EXPECT_EQ(dos.read_count(), 5) << "four reads of data, then the one that returns nothing";
  EXPECT_EQ(files.at_end(1), flag_true);
  EXPECT_EQ(dos.read_count(), 5) << "once at its end a file is not read again";
}

// Each record is 10 bytes, which does not divide 512, so the edges cut records at different
// places: record 51 starts at byte 510 and is split after its F, while record 153 starts at 1530
// and is split just after its closing quote.
TEST_F(TextFilesTest, FieldsAcrossTheBufferEdges) {
  std::string bytes;
  for (int index = 0; index < 200; ++index)
    bytes += "\"F" + std::to_string(100 + index) + "\" ,\r\n";
  dos.add_file("C:\\WORK\\FIELDS.TXT", bytes);
  files.open_text_file(Text("FIELDS.TXT"), 1);
  for (int index = 0; index < 200; ++index) {
    ASSERT_EQ(files.read_field(1), "F" + std::to_string(100 + index));
    // The blank and comma after the closing quote are consumed as the delimiter of the quoted
    // field, so a second, empty field remains before the line end. Reading it also takes the line
    // end, which lets the next record start at its quote.
    ASSERT_EQ(files.read_field(1), "") << "the empty field between the comma and the line end";
  }
  EXPECT_EQ(files.at_end(1), flag_true);
  // 2000 bytes need (2000 + 511) / 512 = 4 reads, and one more empty read finds the end.
  EXPECT_EQ(dos.read_count(), static_cast<int>((bytes.size() + 511) / 512) + 1);
}

// The 600 bytes hold no line end, so reading a line must go past the first 512 and ask for a
// second buffer, which is where the injected error strikes.
TEST_F(TextFilesTest, FaultsDuringAReadEndTheProgramByTheFaultTable) {
  struct Case {
    DosError error;
    std::string message;
  };
  // Several DOS errors share one message: three become "Permission denied" and six become "Device
  // I/O error".
  const std::vector<Case> cases = {
      {DosError::drive_not_ready, "Disk not ready"},
      {DosError::write_protected, "Permission denied"},
      {DosError::sharing_violation, "Permission denied"},
      {DosError::lock_violation, "Permission denied"},
      {DosError::unknown_unit, "Device unavailable"},
      {DosError::out_of_paper, "Out of paper"},
      {DosError::write_fault, "Device fault"},
      {DosError::unknown_media, "Disk-media error"},
      {DosError::read_fault, "Device I/O error"},
      {DosError::general_failure, "Device I/O error"},
      {DosError::crc_error, "Device I/O error"},
      {DosError::sector_not_found, "Device I/O error"},
      {DosError::seek_error, "Device I/O error"},
      {DosError::invalid_handle, "Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A separate set of files per case keeps one case's fault away from the next. It is declared
    // before opened, which still has a handle to close in it when the iteration ends.
    testing::FakeDosFiles faulty;
    faulty.add_file("C:\\WORK\\BIG.TXT", std::string(600, 'x'));
    faulty.fail_reads_after(1, c.error);
    TextFiles opened(faulty, store);
    opened.open_text_file(Text("BIG.TXT"), 1);
    // Opening reads nothing, so this call is what uses up the one read allowed to succeed; the
    // failure below then belongs to the second read.
    EXPECT_EQ(opened.at_end(1), flag_false) << "the first buffer is read";
    EXPECT_EQ(failure_of([&] { opened.read_text_line(1); }), c.message);
  }
}

// The same TextFiles and the same number serve all cases, which works only because a refused open
// leaves the number free; otherwise the second case would report "File already open".
TEST_F(TextFilesTest, RefusedOpensByTheirDosError) {
  struct Case {
    DosError error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {DosError::path_not_found, "Path not found"},
      {DosError::access_denied, "Path/File access error"},
      {DosError::sharing_violation, "Permission denied"},
      {DosError::lock_violation, "Permission denied"},
      {DosError::file_not_found, "File not found"},
      {DosError::too_many_open_files, "File not found"},
      {DosError::invalid_drive, "File not found"},
      {DosError::drive_not_ready, "Disk not ready"},
      {DosError::write_protected, "Permission denied"},
      {DosError::general_failure, "Device I/O error"},
  };
  dos.add_file("C:\\WORK\\LIST.TXT", "A\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The path is the full upper-case one, while the open below passes "list.txt": the name is
    // resolved against C:\WORK and upper-cased before DOS is asked.
    dos.fail_open("C:\\WORK\\LIST.TXT", c.error);
    EXPECT_EQ(failure_of([&] { files.open_text_file(Text("list.txt"), 1); }), c.message);
    EXPECT_EQ(store.used_bytes(), 0u) << "a refused open keeps no block";
    EXPECT_EQ(files.open_count(), 0u);
  }
}

// Each refusal uses number 1 or a number out of range, so nothing is open until the last part of
// the test. An empty name gets a different message from a malformed one.
TEST_F(TextFilesTest, NamesAndNumbersThatCannotBeOpened) {
  dos.add_file("C:\\WORK\\LIST.TXT", "A\r\n");
  dos.add_directory("C:\\WORK\\ZIPS");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text(), 1); }), "Bad file name or number");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("*.TXT"), 1); }), "Bad file name");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("LIST+.TXT"), 1); }), "Bad file name");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("LIST;1"), 1); }), "Bad file name");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("Q:LIST.TXT"), 1); }), "Device unavailable");
  // LIST.TXT exists, so only the number can be refused here. The valid range is 1 to 255, and 0
  // and 256 lie just outside it.
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("LIST.TXT"), 0); }),
            "Bad file name or number");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("LIST.TXT"), 256); }),
            "Bad file name or number");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("ZIPS"), 1); }), "Path/File access error");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("NONE\\LIST.TXT"), 1); }), "Path not found");
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("MISSING.TXT"), 1); }), "File not found");
  files.open_text_file(Text("LIST.TXT"), 255);
  // OTHER.TXT does not exist, yet the message is about the number: a number in use is refused
  // before a file that cannot be found is reported.
  EXPECT_EQ(failure_of([&] { files.open_text_file(Text("OTHER.TXT"), 255); }), "File already open");
  // A rooted path without a drive reaches the same file. Each number has its own position, so the
  // field read through 255 is still there for 1.
  files.open_text_file(Text("\\work\\list.txt"), 1);
  EXPECT_EQ(files.read_field(255), "A") << "the same file under two numbers reads apart";
  EXPECT_EQ(files.read_field(1), "A");
}

TEST_F(TextFilesTest, ReadsNeedAnOpenNumber) {
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), "Bad file name or number");
  EXPECT_EQ(failure_of([&] { files.read_text_line(1); }), "Bad file name or number");
  EXPECT_EQ(failure_of([&] { files.at_end(1); }), "Bad file name or number");
  dos.add_file("C:\\WORK\\LIST.TXT", "A\r\n");
  files.open_text_file(Text("LIST.TXT"), 1);
  // Having number 1 open does not make any other number readable.
  EXPECT_EQ(failure_of([&] { files.at_end(2); }), "Bad file name or number");
  files.close_all();
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), "Bad file name or number");
  // Closing with nothing open is accepted and leaves the object usable.
  files.close_all();
  files.open_text_file(Text("LIST.TXT"), 1);
  EXPECT_EQ(files.read_field(1), "A") << "a closed number can be opened again";
}

TEST_F(TextFilesTest, EachOpenFileHoldsItsBufferAndNameInTheStore) {
  dos.add_file("C:\\WORK\\LIST.TXT", "A\r\n");
  files.open_text_file(Text("LIST.TXT"), 1);
  files.open_text_file(Text("LIST.TXT"), 2);
  // The name is charged by its full path, not as typed: 512 + 16 = 528 bytes for each open file,
  // even when two numbers share one file.
  const std::size_t block = 512 + std::string("C:\\WORK\\LIST.TXT").size();
  EXPECT_EQ(store.used_bytes(), 2 * block);
  EXPECT_EQ(dos.open_handle_count(), 2);
  files.close_all();
  EXPECT_EQ(store.used_bytes(), 0u);
  EXPECT_EQ(dos.open_handle_count(), 0);

  // A store of 527 bytes is one byte short of a single block, so the very first open must be
  // refused and must leave no DOS handle behind.
  TextStore small_store(block - 1);
  TextFiles cramped(dos, small_store);
  EXPECT_EQ(failure_of([&] { cramped.open_text_file(Text("LIST.TXT"), 1); }), "Out of memory");
  EXPECT_EQ(dos.open_handle_count(), 0) << "nothing stays open after the refusal";
}

TEST_F(TextFilesTest, FilesCloseWhenTheirOwnerGoes) {
  dos.add_file("C:\\WORK\\LIST.TXT", "A\r\n");
  {
    // No close_all is called in this scope, so the handle and the block can only be released by
    // the destructor.
    TextFiles owner(dos, store);
    owner.open_text_file(Text("LIST.TXT"), 1);
    EXPECT_EQ(dos.open_handle_count(), 1);
  }
  EXPECT_EQ(dos.open_handle_count(), 0);
  EXPECT_EQ(store.used_bytes(), 0u);
}

// A failure inside a buffer refill must be reported at the line that called read_field, not at a
// line inside the services. The unbroken 600 bytes make that one call go through a good read and
// then a failing one.
TEST_F(TextFilesTest, ReadFailuresNameTheCallersSite) {
  dos.add_file("C:\\WORK\\BIG.TXT", std::string(600, 'x'));
  dos.fail_reads_after(1, DosError::drive_not_ready);
  files.open_text_file(Text("BIG.TXT"), 1);
  std::source_location site;
  // The comma operator keeps the capture and the read in one statement on one line. Splitting them
  // over two lines would give site a different line from the call whose failure address is
  // compared.
  auto fail = [&] { site = std::source_location::current(), (void)files.read_field(1); };
  const std::string address = testing::failure_address_of(fail);
  EXPECT_EQ(address, testing::address_of(site));
}

TEST_F(TextFilesTest, DeleteRemovesEveryOrdinaryMatchInOrder) {
  dos.add_file("C:\\WORK\\A.TMP", "");
  dos.add_file("C:\\WORK\\B.TMP", "");
  // The last argument marks the file hidden. The pattern below fits its name and that of DIR.TMP
  // too, so their survival comes from their attributes and not from their names.
  dos.add_file("C:\\WORK\\HIDDEN.TMP", "", false, true);
  dos.add_directory("C:\\WORK\\DIR.TMP");
  dos.add_file("C:\\WORK\\KEEP.TXT", "");
  files.delete_file(Text("*.tmp"));
  // Comparing the whole list checks the order and also that no removal was even attempted
  // successfully on another path.
  EXPECT_EQ(dos.removed_paths(), (std::vector<std::string>{"C:\\WORK\\A.TMP", "C:\\WORK\\B.TMP"}));
  EXPECT_TRUE(dos.has_file("C:\\WORK\\HIDDEN.TMP"));
  EXPECT_TRUE(dos.has_file("C:\\WORK\\KEEP.TXT"));
  files.delete_file(Text("\\work\\keep.txt"));
  EXPECT_FALSE(dos.has_file("C:\\WORK\\KEEP.TXT"));
}

TEST_F(TextFilesTest, DeleteFailures) {
  dos.add_file("C:\\WORK\\HIDDEN.TMP", "", false, true);
  dos.add_directory("C:\\WORK\\DIR.TMP");
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("NAMES.TMP")); }), "File not found");
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("*.TMP")); }), "File not found")
      << "hidden files and directories never match";
  // A directory that does not exist gives "File not found" here, whereas opening a file in such a
  // directory gives "Path not found".
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("\\NONE\\*.*")); }), "File not found");
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("A+B")); }), "Bad file name");
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("Q:X")); }), "Device unavailable");
  // Set last, so that the searches above run without the fault. It strikes while matches are
  // looked for, before any removal.
  dos.fail_find(DosError::drive_not_ready);
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("*.TMP")); }), "Disk not ready");
}

TEST_F(TextFilesTest, DeleteStopsAtTheFirstMatchItMayNotDelete) {
  dos.add_file("C:\\WORK\\A.TMP", "");
  // The third argument makes the file read-only, so it matches the pattern but its removal is
  // refused. Standing between A and C, it shows that earlier deletions are kept and later matches
  // are not reached.
  dos.add_file("C:\\WORK\\B.TMP", "", true);
  dos.add_file("C:\\WORK\\C.TMP", "");
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("?.TMP")); }), "Path/File access error");
  EXPECT_FALSE(dos.has_file("C:\\WORK\\A.TMP")) << "deleted before the failure, stays deleted";
  EXPECT_TRUE(dos.has_file("C:\\WORK\\B.TMP"));
  EXPECT_TRUE(dos.has_file("C:\\WORK\\C.TMP"));

  files.open_text_file(Text("C.TMP"), 1);
  // The file was opened as C.TMP and is deleted by a rooted lower-case path, so the check for open
  // files has to compare resolved paths and not the spelling.
  EXPECT_EQ(failure_of([&] { files.delete_file(Text("\\WORK\\c.tmp")); }), "File already open");
  EXPECT_TRUE(dos.has_file("C:\\WORK\\C.TMP"));
  // Without this the loop below would meet "File already open" in place of the injected errors.
  files.close_all();

  struct Case {
    DosError error;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{DosError::access_denied, "Path/File access error"},
                                         {DosError::file_not_found, "File not found"},
                                         {DosError::drive_not_ready, "Disk not ready"},
                                         {DosError::write_protected, "Permission denied"},
                                         {DosError::sharing_violation, "Permission denied"}}) {
    // Every case fails to remove C.TMP, so the same file is still there for the next one.
    dos.fail_remove("C:\\WORK\\C.TMP", c.error);
    EXPECT_EQ(failure_of([&] { files.delete_file(Text("C.TMP")); }), c.message);
  }
}

// The list file named on the host's command line: the host file of that name whatever its
// shape, else the DOS path, each read as the list it holds.
TEST(ListFile, IsTheHostFileOfItsNameElseTheDosPath) {
  // A failure is stored with a leading "!", so one string can tell the text of a first field from
  // a message.
  struct Case {
    const char* name;
    std::string host_name;  // the argument as given
    std::string expected;   // the first field, or "!" and the failure
  } cases[] = {
      {"a long lower-case name with blanks", "my long list.txt", "HOST"},
      {"several dots", "jobs.2024.list", "HOST"},
      {"an absolute host path", "/home/me/jobs.list", "HOST"},
      {"an 8.3 host name in lower case", "list.txt", "HOST"},
      {"a DOS path of a file no host name reaches", "C:\\LISTS\\JOBS.LST", "DOS"},
      {"a DOS name typed in any case", "lists\\jobs.lst", "DOS"},
      {"neither, no DOS name either", "no such long name.txt", "!File not found"},
      {"neither, a DOS name", "NOSUCH.LST", "!File not found"},
      {"neither, no such DOS directory", "C:\\NOWHERE\\JOBS.LST", "!Path not found"},
      {"neither, a wildcard", "*.lst", "!File not found"},
      {"a host file that may not be opened", "/dev/zero", "!Path/File access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDosFiles dos;
    dos.add_host_file("my long list.txt", "HOST\n");
    dos.add_host_file("jobs.2024.list", "HOST\n");
    dos.add_host_file("/home/me/jobs.list", "HOST\n");
    dos.add_host_file("list.txt", "HOST\n");
    // This host file exists but refuses to open. Its case expects that refusal to be reported, so
    // the DOS path is tried only when no host file has the name.
    dos.add_host_file("/dev/zero", "", DosError::access_denied);
    dos.add_file("C:\\LISTS\\JOBS.LST", "DOS\r\n");
    // The relative name lists\jobs.lst is resolved from C:\WORK and needs this copy; the one above
    // serves the absolute path.
    dos.add_file("C:\\WORK\\LISTS\\JOBS.LST", "DOS\r\n");
    TextStore list_store;
    TextFiles list_files(dos, list_store);
    std::string first;
    const std::string failure = failure_of([&] {
      // The argument goes in twice: unchanged for the host lookup, and through command_tail for
      // the DOS lookup. A wildcard ends as "File not found" here, not as the "Bad file name" that
      // open_text_file gives.
      list_files.open_list_file(c.host_name, command_tail({c.host_name}), 1);
      first = std::string(list_files.read_field(1).view());
    });
    // failure_of returns "no failure" when nothing was raised; in the other cases first is still
    // empty and the message is compared.
    EXPECT_EQ(failure == "no failure" ? first : "!" + failure, c.expected);
  }
}

TEST_F(TextFilesTest, ListFileMayHoldSixteenMebibytesAndNoMore) {
  // Long lines, so that the reading, not the fields, takes the time.
  const std::string line = std::string(1022, 'D') + "\r\n";
  std::string at_limit = "C:\\CMT\r\n";
  while (at_limit.size() + line.size() <= list_file_byte_limit) at_limit += line;
  // Pads the file to the exact limit. With 16 MiB, 8 bytes of heading and 16383 lines of 1024
  // bytes leave 1016 bytes to fill.
  at_limit += std::string(list_file_byte_limit - at_limit.size(), 'E');
  ASSERT_EQ(at_limit.size(), list_file_byte_limit);
  dos.add_host_file("at limit.lst", at_limit);
  dos.add_host_file("past limit.lst", at_limit + ",");
  files.open_list_file("at limit.lst", Text("AT LIMIT.LST"), 1);
  EXPECT_EQ(files.read_field(1), "C:\\CMT");
  std::string failure = failure_of([&] {
    while (files.at_end(1) != flag_true) files.read_field(1);
  });
  EXPECT_EQ(failure, "no failure");
  files.close_all();

  // One byte too many does not stop the open or the first field; the refusal comes only when
  // reading gets past the limit, so the loop below ends by the failure.
  files.open_list_file("past limit.lst", Text("PAST LIMIT.LST"), 1);
  EXPECT_EQ(files.read_field(1), "C:\\CMT");
  failure = failure_of([&] {
    while (files.at_end(1) != flag_true) files.read_field(1);
  });
  EXPECT_EQ(failure, "Path/File access error");
  // Once refused, the file stays at its end: nothing more is read.
  const int reads = dos.read_count();
  EXPECT_EQ(files.at_end(1), flag_true);
  EXPECT_EQ(dos.read_count(), reads);
}

}  // namespace
}  // namespace quillmark::services
