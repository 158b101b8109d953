// The archiver's command line and how it reads the comment from standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "archiver/command_line.h"
#include "archiver/comment_input.h"
#include "host/descriptor_io.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace quillmark::archiver {
namespace {

using pkzip_test::Bytes;

// Checks what the archiver is given from outside: the argument list, parsed into a time policy and
// an archive name, and the comment, read from a descriptor until its end or Ctrl-Z. The parsing
// tests call parse_command_line directly. The reading tests go through comment_from, which puts
// the bytes into a pipe from a second thread.
TEST(ArchiverCommandLine, AcceptsKeepAndCommentAndOneArchive) {
  struct Case {
    std::vector<std::string> arguments;
    TimePolicy expected_policy;
    std::string expected_archive;
  };
  const Case cases[] = {
      {{"-k", "-z", "C:\\ZIPS\\A.ZIP"}, TimePolicy::keep_file_time, "C:\\ZIPS\\A.ZIP"},
      {{"-z", "-k", "A.ZIP"}, TimePolicy::keep_file_time, "A.ZIP"},
      {{"-K", "-Z", "A.ZIP"}, TimePolicy::keep_file_time, "A.ZIP"},
      {{"-z", "A.ZIP"}, TimePolicy::take_time_of_change, "A.ZIP"},
      // The interpreter splits a name with blanks; the rest of the line is the archive.
      {{"-k", "-z", "C:\\ZIPS", "ONE\\A.ZIP"}, TimePolicy::keep_file_time, "C:\\ZIPS ONE\\A.ZIP"},
      {{"-z", "MY", "OLD", "-K.ZIP"}, TimePolicy::take_time_of_change, "MY OLD -K.ZIP"},
  };
  for (const Case& test_case : cases) {
    const auto parsed = parse_command_line(test_case.arguments);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().time_policy, test_case.expected_policy);
    EXPECT_EQ(parsed.value().archive, test_case.expected_archive);
  }
}

// In turn: no archive, no -z, two switches joined in one word, an unknown switch before the name,
// nothing at all, and an empty name. A word with a dash is accepted only once the name has begun,
// as in "MY OLD -K.ZIP" above.
TEST(ArchiverCommandLine, RefusesEverythingElse) {
  const std::vector<std::vector<std::string>> refused = {
      {"-k", "-z"}, {"-k", "A.ZIP"}, {"-kz", "A.ZIP"}, {"-k", "-z", "-d", "A.ZIP"}, {}, {"-z", ""},
  };
  for (const auto& arguments : refused) {
    const auto parsed = parse_command_line(arguments);
    ASSERT_FALSE(parsed.ok());
    // The message must be a single line without a line break, not even at its end.
    EXPECT_EQ(parsed.error().message.find('\n'), std::string::npos);
  }
}

/// Feeds `input` through a pipe, from another thread, as a redirected standard input would.
platform::HostResult<Bytes> comment_from(const Bytes& input) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  // A reader that stops early must give the writer EPIPE, not end the test program.
  const auto previous_handler = std::signal(SIGPIPE, SIG_IGN);
  // A pipe holds only a limited amount, so writing a megabyte from the reading thread would block
  // before the first read.
  std::thread writer([&] {
    // A reader that stops early ends the writing with EPIPE.
    static_cast<void>(platform::write_all(ends[1], std::as_bytes(std::span(input))));
    ::close(ends[1]);
  });
  platform::HostResult<Bytes> comment = read_comment(ends[0]);
  ::close(ends[0]);
  // The read end has to be closed before this wait: a writer blocked on a full pipe is released by
  // that close, and joining first would hang when the reader stops early.
  writer.join();
  // Put back only after the writer has finished, or a late write to the closed pipe could end the
  // program.
  std::signal(SIGPIPE, previous_handler);
  return comment;
}

TEST(CommentInputReading, TakesBytesAsTheyAreUpToTheEndOrCtrlZ) {
  Bytes every_byte_but_ctrl_z;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != 0x1A) every_byte_but_ctrl_z.push_back(static_cast<std::uint8_t>(byte));
  }
  struct Case {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  // The literals are split after \x1A because a hexadecimal escape takes in every hex digit that
  // follows, and "after" and "all" both begin with one.
  const Case cases[] = {
      {"empty", {}, {}},
      {"CR LF kept", pkzip_test::bytes_of("one\r\ntwo\r\n"),
       pkzip_test::bytes_of("one\r\ntwo\r\n")},
      {"cut at Ctrl-Z",
       pkzip_test::bytes_of("text\r\n\x1A"
                            "after"),
       pkzip_test::bytes_of("text\r\n")},
      {"Ctrl-Z first",
       pkzip_test::bytes_of("\x1A"
                            "all dropped"),
       {}},
      {"every other byte value", every_byte_but_ctrl_z, every_byte_but_ctrl_z},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const platform::HostResult<Bytes> comment = comment_from(test_case.input);
    ASSERT_TRUE(comment.ok()) << platform::host_error_message(comment.error());
    EXPECT_EQ(*comment, test_case.expected);
  }
}

TEST(CommentInputReading, StopsSoonAfterTheLongestCommentAnArchiveCanHold) {
  const platform::HostResult<Bytes> longest = comment_from(Bytes(65535, 'x'));
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->size(), 65535u);
  const platform::HostResult<Bytes> endless = comment_from(Bytes(1 << 20, 'x'));
  ASSERT_TRUE(endless.ok());
  // More than 65535 bytes must come back, so that a comment too long for an archive can be told
  // from one that just fits. The upper bound allows at most 16384 bytes beyond that.
  EXPECT_GT(endless->size(), 65535u);
  EXPECT_LT(endless->size(), 65535u + 16384u + 1u);
}

}  // namespace
}  // namespace quillmark::archiver
