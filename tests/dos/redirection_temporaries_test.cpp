// The temporaries of `>` redirections: their names, and which of those left in a directory
// are removed as strays and which merely look like one and stay.
#include "dos/redirection_temporaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "file_bytes.h"
#include "test_interpreter.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;
using testing::names_in;

// The id of a process that has ended and been reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(RedirectionTemporaries, NamesSayWhoseTheyAre) {
  EXPECT_EQ(redirection_temporary_name(4321, 7), ".quillmark-4321-7");
  EXPECT_EQ(redirection_temporary_owner(redirection_temporary_name(4321, 7)), 4321);
  struct Case {
    const char* name;
    std::optional<pid_t> owner;
  };
  const Case cases[] = {
      {".quillmark-1-1", 1},
      {".quillmark-2147483647-12", 2147483647},
      {".quillmark-2147483648-1", std::nullopt},  // no process has that number
      {".quillmark-123-", std::nullopt},
      {".quillmark--1", std::nullopt},
      {".quillmark-0-1", std::nullopt},
      {".quillmark-123-0", std::nullopt},
      {".quillmark-0123-1", std::nullopt},
      {".quillmark-+123-1", std::nullopt},
      {".quillmark-abc-1", std::nullopt},
      {".quillmark-123-1x", std::nullopt},
      {".quillmark-123-1-2", std::nullopt},
      {".quillmark-123-1.bak", std::nullopt},
      {".quillmark-123", std::nullopt},
      {"quillmark-123-1", std::nullopt},
      {".QUILLMARK-123-1", std::nullopt},
      {"NAMES.TMP", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(redirection_temporary_owner(c.name), c.owner) << c.name;
}

TEST(RedirectionTemporaries, OnlyOursFromProcessesGoneAreRemoved) {
  const testing::ScratchDirectory scratch;
  const fs::path directory = scratch.path();
  const pid_t gone = ended_process();
  const auto stray = [&](unsigned number) { return redirection_temporary_name(gone, number); };
  // Strays: a process that is gone, and an earlier process with this one's number.
  scratch.write_file(stray(1), "half a listing");
  scratch.write_file(redirection_temporary_name(::getpid(), 1), "");
  // Look-alikes that stay.
  scratch.write_file("outside.txt", "precious");
  fs::create_symlink(directory / "outside.txt", directory / stray(2));
  fs::create_symlink(directory / "nowhere", directory / stray(3));
  fs::create_directory(directory / stray(4));
  scratch.write_file(stray(4) + "/inside", "kept");
  ASSERT_EQ(::mkfifo((directory / stray(5)).c_str(), 0600), 0);
  scratch.write_file(stray(6), "another user's");
  ASSERT_EQ(::chown((directory / stray(6)).c_str(), 65534, 65534), 0) << "the tests run as root";
  scratch.write_file(stray(7), "two names");
  fs::create_hard_link(directory / stray(7), directory / "second name");
  scratch.write_file(redirection_temporary_name(::getppid(), 1), "a live process's");
  scratch.write_file(".quillmark-" + std::to_string(gone) + "-1.bak", "not ours");
  scratch.write_file("NAMES.TMP", "listing");
  std::set<std::string> expected = names_in(directory);
  expected.erase(stray(1));
  expected.erase(redirection_temporary_name(::getpid(), 1));

  HostCalls calls;
  EXPECT_EQ(remove_stray_redirection_temporaries(calls, directory.string()), 2);

  EXPECT_EQ(names_in(directory), expected);
  EXPECT_EQ(testing::file_contents(scratch.file("outside.txt")), "precious");
  EXPECT_EQ(testing::file_contents(scratch.file(stray(4) + "/inside")), "kept");
  EXPECT_EQ(fs::hard_link_count(directory / "second name"), 2u);
  // Nothing left to remove: a second pass removes nothing more.
  EXPECT_EQ(remove_stray_redirection_temporaries(calls, directory.string()), 0);
}

// The question whether the owner is there: only "no such process" lets the file go.
class AnsweringCalls final : public HostCalls {
 public:
  explicit AnsweringCalls(int answer) : answer_(answer) {}
  HostResult<> send_signal(pid_t, int) override {
    if (answer_ == 0) return Done{};
    return HostError{"kill", answer_};
  }

 private:
  int answer_;
};

TEST(RedirectionTemporaries, AnOwnerIsGoneOnlyWhenTheHostSaysNoSuchProcess) {
  struct Case {
    int answer;
    bool removed;
  };
  const Case cases[] = {{0, false}, {EPERM, false}, {EINVAL, false}, {ESRCH, true}};
  for (const Case& c : cases) {
    const testing::ScratchDirectory scratch;
    // Not this process's number, which counts as gone whatever the host says.
    const std::string name = redirection_temporary_name(::getpid() + 1, 1);
    scratch.write_file(name, "");
    AnsweringCalls calls(c.answer);
    EXPECT_EQ(remove_stray_redirection_temporaries(calls, scratch.path()), c.removed ? 1 : 0)
        << c.answer;
    EXPECT_EQ(fs::exists(scratch.file(name)), !c.removed) << c.answer;
  }
}

}  // namespace
}  // namespace quillmark::platform
