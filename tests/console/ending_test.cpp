// The failure report, the break ending, the closing wait and the start-up version checks.
#include "console/ending.h"

#include <gtest/gtest.h>

#include "console/text_console.h"
#include "core/failure.h"
#include "fake_open_files.h"
#include "pc/console_device.h"
#include "screen_grid.h"

namespace quillmark::console {
namespace {

using testing::row_text;

// Both overrides return at once, so endings run without blocking on a keyboard. The counters show
// how often each call came, not in which order.
struct CountingKeyWait final : ClosingKeyWait {
  void discard_typed_keys() override { ++discards; }
  void wait_for_key() override { ++waits; }
  int discards = 0;
  int waits = 0;
};

// Members are initialised in declaration order, and later ones take earlier ones in their
// initialisers, so services has to stay last and device has to follow display and renderer.
struct EndingFixture : ::testing::Test {
  platform::Display display;
  platform::NullRenderer renderer;
  platform::ConsoleDevice device{display, renderer};
  TextConsole console{display, device, PrintRoute::screen};
  CountingKeyWait key_wait;
  testing::FakeOpenFiles files;
  EndingServices services{device, {true, true}, key_wait, files};

  // Takes a plain function pointer, so only lambdas without captures can be passed. The ending is
  // returned by value so that it outlives the handler.
  ProgramEnding caught(void (*operation)(TextConsole&)) {
    try {
      operation(console);
    } catch (const ProgramEnding& ending) {
      return ending;
    }
    // Records a failure without stopping the test; the caller goes on with a value-initialised
    // ending.
    ADD_FAILURE() << "no ending";
    return {};
  }
};

TEST(FailureAddress, IsFixedPerCallSiteAndWrittenAsTwoHexGroups) {
  auto site_a = std::source_location::current();
  auto site_b = std::source_location::current();
  EXPECT_EQ(code_address(site_a), code_address(site_a));
  // The two sites differ only in their line number, so the offset has to carry the line while the
  // segment stays constant.
  EXPECT_NE(code_address(site_a).offset, code_address(site_b).offset);
  EXPECT_EQ(code_address(site_a).segment, code_address(site_b).segment);
  EXPECT_EQ(formatted_address({0x0F3A, 0x00F4}), "0F3A:00F4");

  // The fixed segment and the folded hash of "<base file name>:<line>".
  EXPECT_EQ(code_address("job.cpp", 42), (CodeAddress{0x1F6C, 0x9AF5}));
  EXPECT_EQ(code_address("/any/tree/src/job/job.cpp", 42), code_address("job.cpp", 42))
      << "only the base name counts";

  // The same rule written out here, independently of the program's FNV-1a.
  const auto folded_fnv1a = [](const std::string& key) {
    // Unsigned 32-bit arithmetic wraps as the hash needs, and the unsigned char keeps bytes from
    // 0x80 up from being sign-extended. The fold XORs the two halves: the starting value alone,
    // 0x811C9DC5, would give 0x811C ^ 0x9DC5 = 0x1CD9.
    std::uint32_t hash = 0x811C9DC5u;
    for (const unsigned char byte : key) hash = (hash ^ byte) * 0x01000193u;
    return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  };
  // The line is read from site_a, so edits above it do no harm, but renaming this file changes the
  // key and needs the literal changed too.
  const std::string key = "ending_test.cpp:" + std::to_string(site_a.line());
  EXPECT_EQ(code_address(site_a), (CodeAddress{0x1F6C, folded_fnv1a(key)})) << key;
}

TEST(FailureReport, HasTheExactPiecesInOrder) {
  EXPECT_EQ(failure_report(Failure::file_not_found, {0x0F3A, 0x00F4}),
            "\r\nFile not found in module QUILLMRK at address 0F3A:00F4\r\n");
  EXPECT_EQ(failure_message(Failure::path_file_access_error), "Path/File access error");
  EXPECT_EQ(failure_message(Failure::disk_media_error), "Disk-media error");
}

// The address depends on the line number, so same_line and the lambda must share one source line;
// splitting them would make the address check fail.
TEST_F(EndingFixture, ReportInMidRowStartsOnNextRowAndWaitsOnTheConsole) {
  console.move_cursor(5, 10);
  console.print_text("abc");
  // clang-format off
  const auto same_line = std::source_location::current(); ProgramEnding ending = caught([](TextConsole& c) { c.move_cursor(0, 1); });
  // clang-format on
  EXPECT_EQ(ending.address, code_address(same_line)) << "the address names the caller's site";
  EXPECT_EQ(carry_out_ending(ending, services), 1);
  const std::string expected =
      "Illegal function call in module QUILLMRK at address " + formatted_address(ending.address);
  EXPECT_EQ(row_text(display, 6).substr(0, expected.size()), expected);
  // The report's closing line break leaves the cursor at the start of row 7, and the prompt begins
  // with a line break of its own, which puts it on row 8.
  EXPECT_EQ(row_text(display, 7), std::string(80, ' ')) << "one row stays empty";
  EXPECT_EQ(row_text(display, 8).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(files.closes, 1);
  EXPECT_EQ(key_wait.waits, 1);
}

TEST_F(EndingFixture, ReportRightAfterALineEndLeavesThatRowEmpty) {
  // print_line already moves to row 6, so the report's leading line break skips that row instead
  // of ending a partial one.
  console.move_cursor(5, 1);
  console.print_line("abc");
  ProgramEnding ending = caught([](TextConsole& c) { c.set_colour(99, 0); });
  carry_out_ending(ending, services);
  EXPECT_EQ(row_text(display, 6), std::string(80, ' '));
  EXPECT_EQ(row_text(display, 7).substr(0, 21), "Illegal function call");
}

TEST_F(EndingFixture, ReportOnRow25ScrollsTheWholeScreenAndKeepsCellColours) {
  // The marks sit two rows apart, so 'V' reaches row 1 only after exactly two scrolls.
  display.at(1, 1).character = 'T';
  display.at(3, 1).character = 'V';
  console.set_colour(std::nullopt, 3);
  console.move_cursor(25, 1);
  console.print_text("x");
  console.set_colour(std::nullopt, 5);
  ProgramEnding ending = caught([](TextConsole& c) { c.move_cursor(1, 99); });
  services.flags.input_is_console = false;
  carry_out_ending(ending, services);
  // The line breaks before and after the message scroll twice.
  EXPECT_EQ(display.at(1, 1).character, 'V') << "the banner rows scroll too";
  EXPECT_EQ(row_text(display, 23).substr(0, 1), "x");
  EXPECT_EQ(row_text(display, 24).substr(0, 21), "Illegal function call");
  // The scrolled-in row takes the attribute of the cell under the cursor, not the
  // console's current colours.
  EXPECT_EQ(display.at(24, 1).attribute, 0x37) << "the report sets no colours";
  EXPECT_EQ(key_wait.waits, 0) << "no wait when input is redirected";
}

TEST(EndingRedirected, ReportGoesToTheFileWithoutAWait) {
  platform::MemorySink output;
  CountingKeyWait key_wait;
  testing::FakeOpenFiles files;
  // One false flag is enough to suppress the wait.
  EndingServices services{output, {true, false}, key_wait, files};
  ProgramEnding ending{ProgramEnding::Kind::failure, Failure::input_past_end_of_file, {1, 2}};
  EXPECT_EQ(carry_out_ending(ending, services), 1);
  EXPECT_EQ(output.text(),
            "\r\nInput past end of file in module QUILLMRK at address 0001:0002\r\n");
  EXPECT_EQ(key_wait.waits, 0);
}

TEST_F(EndingFixture, BreakWritesStarBreakDirectlyAfterTheTextThenWaits) {
  console.move_cursor(16, 2);
  console.print_text("PROMPT? C:\\ZI");
  try {
    break_exit();
  } catch (const ProgramEnding& ending) {
    EXPECT_EQ(carry_out_ending(ending, services), 130);
  }
  // Column 1 is blank because printing began in column 2. Unlike the failure report, the break
  // text has no leading line break.
  EXPECT_EQ(row_text(display, 16).substr(0, 21), " PROMPT? C:\\ZI*Break*");
  EXPECT_EQ(row_text(display, 17).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(key_wait.discards, 1);
  EXPECT_EQ(files.closes, 1);
}

TEST_F(EndingFixture, NormalEndWritesNothingAndDoesNotWait) {
  try {
    end_program();
  } catch (const ProgramEnding& ending) {
    EXPECT_EQ(carry_out_ending(ending, services), 0);
  }
  EXPECT_EQ(row_text(display, 1), std::string(80, ' '));
  EXPECT_EQ(key_wait.waits, 0);
  // If end_program had thrown nothing, the two checks above would still pass; the close count
  // proves that the ending was carried out.
  EXPECT_EQ(files.closes, 1);
}

// The minor number counts as a whole number, so 2.9 is older than 2.10, and a higher major passes
// whatever its minor, as 5.0 does. An empty status lets the start go on; 1.25 is refused without a
// message.
TEST(StartUp, DosVersionChecks) {
  struct Case {
    int major, minor;
    std::optional<int> status;
    std::string written;
  } cases[] = {
      {1, 25, 1, ""},
      {2, 0, 1, "\r\nRequires DOS 2.10 or later\r\n"},
      {2, 9, 1, "\r\nRequires DOS 2.10 or later\r\n"},
      {2, 10, std::nullopt, ""},
      {5, 0, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    platform::MemorySink output;
    EXPECT_EQ(check_dos_version({c.major, c.minor}, output), c.status) << c.major << "." << c.minor;
    EXPECT_EQ(output.text(), c.written);
  }
}

}  // namespace
}  // namespace quillmark::console
