// List files that are not what a user would write: binary bytes, NULs, a megabyte of
// fields, fields past the text limit or the text store. Each run ends with a clear result
// (a normal end or one report line) and leaves every archive updated or as it was.
#include <gtest/gtest.h>

#include <functional>

#include "hardening_archives.h"
#include "hardening_job.h"

namespace quillmark::testing {
namespace {

/// What a run must end with: a report for `message`, or, when it is empty, a normal end
/// with the archives A.ZIP and B.ZIP updated (`archives_updated`) or untouched.
struct ListCase {
  const char* name;
  std::function<std::string(const HardeningJob&)> list;
  std::string message;
  bool archives_updated;
  int total;
  int status = 0;  // of a run that ends normally
};

std::string all_byte_values(const HardeningJob&) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

std::string binary_after_end_of_file_mark(const HardeningJob& job) {
  std::string bytes = job.standard_list() + '\x1a';
  std::uint32_t state = 12345;
  for (int index = 0; index < 65536; ++index) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string nul_after_every_byte(const HardeningJob& job) {
  std::string bytes;
  for (const char character : job.standard_list()) bytes += std::string{character, '\0'};
  return bytes;
}

// The directory, a blank field that ends the job there, then a megabyte of more fields:
// far more than the table's 1000 slots.
std::string megabyte_of_fields(const HardeningJob& job) {
  std::string bytes = job.standard_list() + "\r\n";
  while (bytes.size() < 1024 * 1024) bytes += "C:\\NOWHERE,C:\\ELSEWHERE\r\n";
  return bytes;
}

// A megabyte of lines that end in a line feed alone, as a Unix editor writes them: each is a
// directory, and the first ten are worked on.
std::string megabyte_of_unix_lines(const HardeningJob& job) {
  std::string bytes = job.standard_list();
  while (bytes.size() < 1024 * 1024) bytes += dos_path(job.zips()) + "\n";
  return bytes;
}

std::string directory_of_length(const HardeningJob& job, std::size_t length) {
  std::string directory = dos_path(job.comment_directory()) + "\r\n" + std::string(length, 'D');
  return directory + "\r\n";
}

// A thousand directories of 60 characters: more than the store holds beside the table.
std::string fields_past_the_store(const HardeningJob& job) {
  std::string bytes = dos_path(job.comment_directory()) + "\r\n";
  for (int index = 0; index < 1000; ++index) bytes += std::string(59, 'S') + "\\\r\n";
  return bytes;
}

class HardeningListFile : public ::testing::TestWithParam<ListCase> {};

TEST_P(HardeningListFile, EndsClearlyAndLosesNothing) {
  const ListCase& list_case = GetParam();
  HardeningJob job;
  const FileSnapshot archives(job.zips());
  job.write_list(list_case.list(job));

  const UnattendedRun run = job.run();

  if (list_case.message.empty()) {
    EXPECT_TRUE(ended_normally(run, list_case.total, list_case.status));
    EXPECT_FALSE(job.listing_left());
  } else {
    EXPECT_TRUE(ended_with_report(run, list_case.message));
    // The job failed in its set-up or before its first command: nothing was run.
    EXPECT_EQ(job.commands_run(), std::vector<std::string>{});
  }
  for (const char* name : {"A.ZIP", "B.ZIP"}) {
    if (list_case.archives_updated) {
      EXPECT_TRUE(archives.updated(name, hardening_comment));
    } else {
      EXPECT_TRUE(archives.unchanged(name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HardeningListFile,
    ::testing::Values(
        // Control characters make the one directory a name that lists nothing: a directory
        // not found, so the run left work undone.
        ListCase{"AllByteValues", all_byte_values, "", false, 0, 3},
        ListCase{"BinaryAfterEndOfFileMark", binary_after_end_of_file_mark, "", true, 2},
        ListCase{"NulAfterEveryByte", nul_after_every_byte, "", true, 2},
        ListCase{"MegabyteOfFields", megabyte_of_fields, "", true, 2},
        ListCase{"MegabyteOfUnixLines", megabyte_of_unix_lines, "", true, 20},
        ListCase{"FieldOverTextLimit",
                 [](const HardeningJob& job) { return directory_of_length(job, 32768); },
                 "Illegal function call", false, 0},
        // Stored whole, but the closing backslash would take it past the limit.
        ListCase{"FieldAtTextLimit",
                 [](const HardeningJob& job) { return directory_of_length(job, 32767); },
                 "Illegal function call", false, 0},
        // The listing command would pass 124 characters.
        ListCase{"DirectoryTooLongForCommand",
                 [](const HardeningJob& job) { return directory_of_length(job, 104); },
                 "Illegal function call", false, 0},
        ListCase{"FieldsPastTheTextStore", fields_past_the_store, "Out of string space", false, 0}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quillmark::testing
