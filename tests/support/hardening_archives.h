// Checks that a run lost nothing: each archive is either updated exactly (only its comment
// length and comment differ) or byte for byte as it was.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quillmark::testing {

/// A file's bytes, exactly.
std::string file_bytes(const std::filesystem::path& file);

/// What `archive` must hold once its comment is replaced by `comment`: everything before the
/// end record's comment length as it was, then the new length and the comment. Empty when
/// `archive` has no end record whose comment reaches to its end.
std::string with_comment(std::string_view archive, std::string_view comment);

/// The bytes of a set of files before a run, to check them against after it.
class FileSnapshot {
 public:
  /// Every regular file in `directory`, by name (symbolic links are followed).
  explicit FileSnapshot(const std::filesystem::path& directory);

  const std::string& before(const std::string& name) const { return bytes_.at(name); }

  /// The file holds what it held before, byte for byte.
  ::testing::AssertionResult unchanged(const std::string& name) const;
  /// The file holds what it held before with its comment replaced by `comment`.
  ::testing::AssertionResult updated(const std::string& name, std::string_view comment) const;

 private:
  std::filesystem::path directory_;
  std::map<std::string, std::string> bytes_;
};

}  // namespace quillmark::testing
