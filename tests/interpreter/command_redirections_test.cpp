// A built-in command's output when the disk will not take it: nothing of the new output is
// left, an earlier file of that name stays as it was, and the failure is told. The null
// device: a command carried out here drops what it writes there, a program is handed it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_bytes.h"
#include "interpreter/carry_out.h"
#include "interpreter/dir_command.h"
#include "interpreter/interpreter_line.h"
#include "interpreter/redirections.h"
#include "support/host_files.h"

namespace quillmark::interpreter {
namespace {

namespace fs = std::filesystem;

// Host calls whose writes fail with a chosen errno after `good_writes` went through.
class FailingWrites : public platform::HostCalls {
 public:
  int error = 0;
  int good_writes = 0;

  platform::HostResult<std::size_t> write_file(int descriptor, const void* buffer,
                                               std::size_t size) override {
    if (good_writes-- <= 0) return platform::HostError{"write", error};
    return HostCalls::write_file(descriptor, buffer, size);
  }
};

// A built-in that writes its output in three pieces, as a listing is written line by line.
int three_pieces(platform::HostDosFiles&, const std::vector<std::string>&,
                 platform::ByteSink& output) {
  for (const char* piece : {"one\r\n", "two\r\n", "three\r\n"}) output.write(piece);
  return 0;
}

TEST(CommandRedirections, OutputThatCannotBeWrittenWholeLeavesNothing) {
  std::string pattern = (fs::temp_directory_path() / "redirect.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  std::string dos_directory = "C:" + directory.string();
  for (char& character : dos_directory)
    if (character == '/') character = '\\';
  struct Case {
    int error;
    int good_writes;
    bool target_exists;
  };
  const Case cases[] = {
      {ENOSPC, 0, false}, {ENOSPC, 2, false}, {EIO, 1, false}, {ENOSPC, 1, true}, {EIO, 0, true},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(std::string(std::strerror(test_case.error)) + " after " +
                 std::to_string(test_case.good_writes) +
                 (test_case.target_exists ? ", over a file" : ", new file"));
    const fs::path target = directory / "NAMES.TMP";
    if (test_case.target_exists) testing::write_file(target, "old listing\r\n");
    FailingWrites calls;
    calls.error = test_case.error;
    calls.good_writes = test_case.good_writes;
    testing::HostFiles host(calls);
    platform::HostDosFiles& files = host.files;
    platform::MemorySink console;
    platform::MemorySink errors;
    const auto parsed = parse_command_line("DIR > " + dos_directory + "\\NAMES.TMP");
    ASSERT_TRUE(parsed.ok());
    std::optional<Redirections> redirections = open_redirections(files, parsed.value(), errors);
    ASSERT_TRUE(redirections) << errors.text();

    const int status =
        run_built_in(three_pieces, files, {}, *redirections, console, errors, nullptr, calls);
    redirections.reset();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors.text(), "write: " + std::string(std::strerror(test_case.error)) + "\r\n");
    if (test_case.target_exists) {
      EXPECT_EQ(testing::read_file(target), "old listing\r\n");
      fs::remove(target);
    }
    EXPECT_TRUE(fs::is_empty(directory)) << "something of the output was left";
  }
  // And when the writes go through, the output takes its place.
  testing::HostFiles host;
  platform::HostDosFiles& files = host.files;
  platform::MemorySink console;
  platform::MemorySink errors;
  const auto parsed = parse_command_line("DIR > " + dos_directory + "\\NAMES.TMP");
  std::optional<Redirections> redirections = open_redirections(files, parsed.value(), errors);
  ASSERT_TRUE(redirections);
  EXPECT_EQ(run_built_in(three_pieces, files, {}, *redirections, console, errors, nullptr,
                         platform::host_calls()),
            0);
  EXPECT_EQ(testing::read_file(directory / "NAMES.TMP"), "one\r\ntwo\r\nthree\r\n");
  fs::remove_all(directory);
}

// Host calls that count what reaches the null device and every write to a descriptor.
class NullDeviceCalls final : public platform::HostCalls {
 public:
  platform::HostResult<int> open_file(const char* path, int flags, unsigned mode) override {
    if (std::string_view(path) == "/dev/null") ++null_opens;
    return HostCalls::open_file(path, flags, mode);
  }
  platform::HostResult<std::size_t> write_file(int descriptor, const void* buffer,
                                               std::size_t size) override {
    ++writes;
    return HostCalls::write_file(descriptor, buffer, size);
  }
  int null_opens = 0;
  int writes = 0;
};

TEST(CommandRedirections, WhatACommandCarriedOutHereSendsToNulIsDroppedWithoutOpeningIt) {
  std::string pattern = (fs::temp_directory_path() / "dropped.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  std::string dos_directory = "C:" + directory.string();
  for (char& character : dos_directory)
    if (character == '/') character = '\\';
  testing::write_file(directory / "IN.TXT", "comment\r\n");
  testing::write_file(directory / "A.ZIP", "not an archive");
  struct stat archiver {};
  ASSERT_EQ(::stat(QUILLMARK_LIBEXEC_DIR "/pkzip", &archiver), 0);
  const ProgramSearch search{QUILLMARK_LIBEXEC_DIR, "", archiver};
  // The archiver's refusal and DIR's listing, each to NUL in both spellings.
  for (const std::string& text :
       {"PKZIP -k -z " + dos_directory + "\\A.ZIP <" + dos_directory + "\\IN.TXT > NUL",
        "PKZIP -k -z " + dos_directory + "\\A.ZIP <" + dos_directory + "\\IN.TXT >>nul:",
        "DIR " + dos_directory + " > NUL"}) {
    SCOPED_TRACE(text);
    NullDeviceCalls calls;
    testing::HostFiles host(calls);
    const PreparedCommand prepared = prepare_command(text, search, host.files, calls);
    ASSERT_FALSE(starts_a_program(prepared));
    platform::MemorySink output;
    platform::MemorySink errors;
    const CarriedOut done = carry_out_here(prepared, {-1, output, errors}, host.files, calls);
    EXPECT_EQ(done.status, prepared.built_in ? 0 : 1);
    if (!prepared.built_in) {
      ASSERT_TRUE(done.archiver);
      EXPECT_EQ(done.archiver->reason, "not a ZIP archive");
    }
    EXPECT_EQ(output.text() + errors.text(), "");
    EXPECT_EQ(calls.null_opens, 0);
    EXPECT_EQ(calls.writes, 0);
  }
  // A program is handed the device itself, as a descriptor of its own.
  NullDeviceCalls calls;
  testing::HostFiles host(calls);
  platform::MemorySink errors;
  const auto parsed = parse_command_line("SHOW > NUL");
  ASSERT_TRUE(parsed.ok());
  const std::optional<Redirections> redirections = open_redirections(host.files, *parsed, errors);
  ASSERT_TRUE(redirections);
  ASSERT_TRUE(redirections->output);
  EXPECT_FALSE(redirections->output->drops_output());
  EXPECT_GE(redirections->output->descriptor(), 0);
  EXPECT_EQ(calls.null_opens, 1);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace quillmark::interpreter
