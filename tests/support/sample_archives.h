// Sample ZIP archives for the end-to-end tests: made by scripts/make-sample-archives and
// read back with Python's zipfile, so that the archives and their check are independent of
// the program's own archiver.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::testing {

/// The comment that sample archives start with.
inline constexpr std::string_view old_archive_comment = "Old comment\r\n";

/// Makes each of `names` in `directory` (created when missing): a valid archive with two
/// entries, the old comment and a modification time in 1994. Throws when it cannot.
void make_sample_archives(const std::filesystem::path& directory,
                          const std::vector<std::string>& names);

/// The archive's comment, exactly as stored; nothing when the file is not a readable ZIP
/// archive or an entry fails its CRC check.
std::optional<std::string> archive_comment(const std::filesystem::path& archive);

/// The file's modification time in whole seconds.
std::time_t modification_time(const std::filesystem::path& file);

/// The archives of one test, with the times they were made, so that a run can be checked
/// for comments replaced and dates kept.
class SampleArchives {
 public:
  /// Makes the archives (see make_sample_archives) and returns their paths.
  std::vector<std::filesystem::path> make(const std::filesystem::path& directory,
                                          const std::vector<std::string>& names);
  /// Every one of `archives` is intact, holds exactly `comment` and kept its date.
  ::testing::AssertionResult carry(const std::vector<std::filesystem::path>& archives,
                                   std::string_view comment) const;

 private:
  std::map<std::filesystem::path, std::time_t> made_;
};

}  // namespace quillmark::testing
