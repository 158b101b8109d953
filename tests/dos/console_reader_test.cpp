// Reading what /proc says a process is doing: its stat line and the call it is blocked in.
#include "dos/console_reader.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

TEST(ConsoleReader, ReadsTheStatLineWhateverTheNameHolds) {
  EXPECT_EQ(parse_process_status("812 (command) S 800 812 812 34817 812 4194560 96\n"),
            (ProcessStatus{'S', 812}));
  // A program may name itself anything: the fields count from the last parenthesis.
  EXPECT_EQ(parse_process_status("9 (x) R 1 2 3) S 7 8 9 0 0\n"), (ProcessStatus{'S', 9}));
  EXPECT_EQ(parse_process_status("9 (a\nb (c)) T 1 2 -4 0\n"), (ProcessStatus{'T', -4}));
  for (const char* broken : {"", "9 (x", "9 (x) S", "9 (x) S 1 2", "9 (x)  S 1 2 3",
                             "9 (x) S 1 x 3", "9 (x) S 1 2 +3"}) {
    EXPECT_EQ(parse_process_status(broken), std::nullopt) << broken;
  }
}

TEST(ConsoleReader, ReadsTheBlockedCallAndItsDescriptor) {
  EXPECT_EQ(parse_blocked_call("0 0x0 0x7ffd6b8 0x1 0x0 0x0 0x0 0x7ffd 0x7f3a\n"),
            (BlockedCall{0, 0}));
  EXPECT_EQ(parse_blocked_call("7 0x1c 0x1 0xffffffff\n"), (BlockedCall{7, 28}));
  // Blocked outside a call: the number -1, which no wait is.
  const std::optional<BlockedCall> outside = parse_blocked_call("-1 0x7ffd6b8 0x7f3a\n");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->number, -1);
  // A first argument that is no descriptor number, or none at all.
  EXPECT_EQ(parse_blocked_call("0 0xffffffffffffffff 0x1\n"), (BlockedCall{0, -1}));
  EXPECT_EQ(parse_blocked_call("0"), (BlockedCall{0, -1}));
  EXPECT_EQ(parse_blocked_call("running\n"), std::nullopt);
  EXPECT_EQ(parse_blocked_call(""), std::nullopt);
}

}  // namespace
}  // namespace quillmark::platform
