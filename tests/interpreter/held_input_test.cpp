// The bundled archiver's comment file across commands carried out in one process: opened
// once while its name reaches the same file unchanged, its bytes read afresh every time,
// and opened again (or read as a stream, or refused) as soon as that no longer holds.
#include "interpreter/held_input.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "file_bytes.h"
#include "interpreter/carry_out.h"
#include "support/host_files.h"
#include "support/sample_archives.h"

namespace quillmark::interpreter {
namespace {

namespace fs = std::filesystem;

// Host calls that count the openings of one file.
class OpeningCalls final : public platform::HostCalls {
 public:
  platform::HostResult<int> open_file(const char* path, int flags, unsigned mode) override {
    if (path == watched) ++opens;
    return HostCalls::open_file(path, flags, mode);
  }
  std::string watched;
  int opens = 0;
};

class HeldInputTest : public ::testing::Test {
 public:
  HeldInputTest() {
    std::string pattern = (fs::temp_directory_path() / "held.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch directory";
    directory_ = pattern;
    dos_directory_ = "C:" + directory_.string();
    for (char& character : dos_directory_)
      if (character == '/') character = '\\';
    testing::make_sample_archives(directory_, {"one.zip"});
    comment_ = directory_ / "QUILLMRK.CMT";
    calls_.watched = comment_.string();
    struct stat archiver {};
    if (::stat(QUILLMARK_LIBEXEC_DIR "/pkzip", &archiver) != 0) ADD_FAILURE() << "no pkzip";
    search_ = {QUILLMARK_LIBEXEC_DIR, "", archiver};
  }
  ~HeldInputTest() override { fs::remove_all(directory_); }

  // One archiver command carried out here, its comment from `<QUILLMRK.CMT`; what the
  // archive's comment became, or the refusal.
  std::string archive_once(HeldInput* held) {
    const PreparedCommand prepared = prepare_command(
        "PKZIP -k -z " + dos_directory_ + "\\ONE.ZIP <" + dos_directory_ + "\\QUILLMRK.CMT > NUL",
        search_, host_.files, calls_);
    platform::MemorySink output;
    platform::MemorySink errors;
    const CarriedOut done =
        carry_out_here(prepared, {-1, output, errors, nullptr, held}, host_.files, calls_);
    if (done.status != 0) return "refused: " + errors.text();
    return testing::archive_comment(directory_ / "one.zip").value_or("no comment");
  }

  fs::path directory_;
  std::string dos_directory_;
  fs::path comment_;
  OpeningCalls calls_;
  testing::HostFiles host_{calls_};
  ProgramSearch search_;
};

TEST_F(HeldInputTest, TheCommentFileIsOpenedOnceAndReadAfreshForEveryCommand) {
  testing::write_file(comment_, "first\r\n");
  HeldInput held(calls_);
  for (int index = 0; index < 20; ++index) EXPECT_EQ(archive_once(&held), "first\r\n");
  EXPECT_EQ(calls_.opens, 1);
  // Without a held file every command opens it, as a started interpreter would.
  for (int index = 0; index < 3; ++index) EXPECT_EQ(archive_once(nullptr), "first\r\n");
  EXPECT_EQ(calls_.opens, 4);
}

TEST_F(HeldInputTest, WhatTheNameReachesNowIsWhatIsRead) {
  testing::write_file(comment_, "first\r\n");
  HeldInput held(calls_);
  ASSERT_EQ(archive_once(&held), "first\r\n");
  struct Case {
    const char* name;
    void (*change)(const fs::path& comment);
    const char* comment;
    int opens;  // how many more times the file is opened for it
  };
  const Case cases[] = {
      {"written over in place",
       [](const fs::path& comment) { testing::write_file(comment, "second\r\n"); }, "second\r\n",
       1},
      {"a new file put in its place",
       [](const fs::path& comment) {
         testing::write_file(comment.string() + ".new", "third\r\n");
         fs::rename(comment.string() + ".new", comment);
       },
       "third\r\n", 1},
      {"its permissions changed, so that opening it is asked again",
       [](const fs::path& comment) { fs::permissions(comment, fs::perms::owner_read); },
       "third\r\n", 1},
      {"nothing changed", [](const fs::path&) {}, "third\r\n", 0},
      {"removed", [](const fs::path& comment) { fs::remove(comment); },
       "refused: File not found\r\n", 0},
      {"a directory of that name", [](const fs::path& comment) { fs::create_directory(comment); },
       "refused: File not found\r\n", 1},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const int opens_before = calls_.opens;
    test_case.change(comment_);
    EXPECT_EQ(archive_once(&held), test_case.comment);
    EXPECT_EQ(calls_.opens - opens_before, test_case.opens);
  }
}

// The held file's bytes are read into the same size of block every time: only what this
// read returned counts, up to a Ctrl-Z, and one byte over the longest comment is refused.
TEST_F(HeldInputTest, EachCommandTakesOnlyTheBytesItsOwnReadReturned) {
  HeldInput held(calls_);
  const std::string longest(65535, 'L');
  struct Case {
    const char* name;
    std::string written;
    std::string comment;  // empty: refused
  };
  const Case cases[] = {
      {"a long comment", std::string(3000, 'a') + "\r\n", std::string(3000, 'a') + "\r\n"},
      {"a shorter one after it", "short\r\n", "short\r\n"},
      {"a Ctrl-Z ends it", "kept\r\n\x1A" + std::string(2000, 'x'), "kept\r\n"},
      {"the longest an archive holds", longest, longest},
      {"one byte more", longest + "L", ""},
      {"empty", "", ""},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::write_file(comment_, test_case.written);
    const std::string result = archive_once(&held);
    if (test_case.comment.empty() && !test_case.written.empty()) {
      EXPECT_TRUE(result.starts_with("refused: ")) << result.substr(0, 80);
    } else {
      EXPECT_EQ(result.size(), test_case.comment.size());
      EXPECT_TRUE(result == test_case.comment) << result.substr(0, 80);
    }
  }
}

TEST_F(HeldInputTest, APipeIsReadAsAStreamAndNeverHeld) {
  ASSERT_EQ(::mkfifo(comment_.c_str(), 0600), 0);
  HeldInput held(calls_);
  for (const char* written : {"piped\r\n", "again\r\n"}) {
    SCOPED_TRACE(written);
    std::thread writer([&] { testing::write_file(comment_, written); });
    EXPECT_EQ(archive_once(&held), written);
    writer.join();
  }
  EXPECT_EQ(calls_.opens, 2);
}

}  // namespace
}  // namespace quillmark::interpreter
