// A job laid out in a scratch tree for the end-to-end tests: the comment file in CMT, the
// list file jobs.lst at the root naming it and the directories, and the working directory
// at the root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sample_archives.h"
#include "tmux_quillmark.h"

namespace quillmark::testing {

/// Makes `root`/cmt with the comment file `file_name` holding exactly `comment`.
void write_comment_file(const std::filesystem::path& root, std::string_view comment,
                        std::string_view file_name = "QUILLMRK.CMT");

/// Writes `root`/jobs.lst: the comment directory `root`/cmt, then `directories`, lines in
/// CR LF.
void write_list_file(const std::filesystem::path& root,
                     const std::vector<std::string>& directories = {});

/// The standard environment with `entry` (such as a COMSPEC) added.
std::vector<std::string> standard_environment_with(std::string entry);

/// A fixture with the scratch tree and the archives made in it.
class ScratchJob : public ::testing::Test {
 protected:
  void write_list(const std::vector<std::string>& directories) {
    write_list_file(root.path(), directories);
  }
  std::string comment_dir() const { return dos_path(root / "cmt"); }

  ShortScratchDirectory root;
  SampleArchives archives;
};

}  // namespace quillmark::testing
