// A redirected standard output is a host text file: the screens' text as the UTF-8 glyphs
// the terminal shows, lines ending in LF.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf8.h"
#include "run_program_unattended.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

// Whether `text` is well-formed UTF-8 from start to end.
bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const int length = platform::utf8_sequence_length(static_cast<std::uint8_t>(text.front()));
    if (length == 0 || static_cast<std::size_t>(length) > text.size()) return false;
    if (!platform::utf8_decoded(text.substr(0, static_cast<std::size_t>(length)))) return false;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

TEST(RedirectedOutput, IsUtf8WithLineFeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string typed;
    std::string ending;
  } cases[] = {
      {"a prompt broken off", {}, "C:\\ZI\x03", "? C:\\ZI*Break*"},
      {"a failure report", {"missing.lst"}, "", " at address "},
  };
  for (const Case& c : cases) {
    ShortScratchDirectory root;
    const std::filesystem::path typed = root / "typed.txt";
    std::ofstream(typed, std::ios::binary) << c.typed;
    const UnattendedRun run = run_program_unattended(root.path(), c.arguments,
                                                     standard_environment(), seconds(20), typed);
    const std::string& output = run.standard_output;
    EXPECT_TRUE(is_utf8(output)) << c.name;
    EXPECT_EQ(output.find('\r'), std::string::npos) << c.name;
    // The banner's frame: full blocks (code page 437 DB), a row of them ending its line.
    EXPECT_EQ(output.find("\xDB\xDB"), std::string::npos) << c.name;
    EXPECT_NE(output.find("████████\n"), std::string::npos) << c.name << "\n" << output;
    EXPECT_NE(output.find("ZIP COMMENT CHANGE UTILITY 1.0\n"), std::string::npos) << c.name;
    EXPECT_NE(output.find(c.ending), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quillmark::testing
