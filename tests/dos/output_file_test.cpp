// An output redirection's new file takes its target's place only while the target is still
// what it was judged to be: whatever another process put there meanwhile is left alone.
#include "dos/output_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "dos/host_dos_files.h"
#include "file_bytes.h"
#include "support/host_files.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(OutputFile, TakesItsPlaceOnlyWhileTheTargetIsWhatItWas) {
  std::string pattern = (fs::temp_directory_path() / "output.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  std::string dos_directory = "C:" + directory.string();
  for (char& character : dos_directory)
    if (character == '/') character = '\\';
  const fs::path target = directory / "OUT.TXT";

  struct Case {
    const char* name;
    bool target_before;
    /// What another process does while the output is written; nothing for no one.
    std::function<void()> meanwhile;
    DosError expected;
  };
  const Case cases[] = {
      {"new name, left free", false, [] {}, DosError::none},
      {"old file, left alone", true, [] {}, DosError::none},
      {"new name, taken meanwhile", false, [&] { write_file(target, "theirs"); },
       DosError::access_denied},
      {"old file, swapped meanwhile", true,
       [&] {
         write_file(directory / "other", "theirs");
         fs::rename(directory / "other", target);
       },
       DosError::access_denied},
      {"old file, a link put in its place", true,
       [&] {
         fs::remove(target);
         write_file(directory / "other", "theirs");
         fs::create_symlink(directory / "other", target);
       },
       DosError::access_denied},
  };
  testing::HostFiles host;
  HostDosFiles& files = host.files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.target_before) write_file(target, "old");
    DosResult<OutputFile> opened =
        files.open_for_writing(dos_directory + "\\OUT.TXT", WriteMode::truncate);
    ASSERT_TRUE(opened.ok());
    OutputFile& output = *opened;
    ASSERT_EQ(::write(output.descriptor(), "new", 3), 3);
    c.meanwhile();
    EXPECT_EQ(output.finish(), c.expected);
    EXPECT_EQ(read_file(target), c.expected == DosError::none ? "new" : "theirs");
    for (const auto& entry : fs::directory_iterator(directory))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left " << entry.path();
    fs::remove(target);
    fs::remove(directory / "other");
  }
  fs::remove_all(directory);
}

TEST(OutputFile, AReusedInodeNumberIsNotTheTargetThatWasJudged) {
  // A target removed and something new made at its name: the new entry may well get the
  // freed inode number. Kind and change time tell them apart; the number alone does not.
  std::string pattern = (fs::temp_directory_path() / "output.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  const fs::path target = directory / "OUT.TXT";
  write_file(target, "old");
  struct stat judged {};
  ASSERT_EQ(::lstat(target.c_str(), &judged), 0);
  struct Case {
    const char* name;
    void (*change)(struct stat&);
  };
  const Case cases[] = {
      {"a link with its number", [](struct stat& now) { now.st_mode = S_IFLNK | 0777; }},
      {"a file made later with its number", [](struct stat& now) { now.st_ctim.tv_sec += 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat now = judged;
    c.change(now);
    EXPECT_FALSE(OutputFile::Identity::of(judged).same_as(now));
  }
  EXPECT_TRUE(OutputFile::Identity::of(judged).same_as(judged));
  fs::remove_all(directory);
}

}  // namespace
}  // namespace quillmark::platform
