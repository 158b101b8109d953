// The colours the real program sends, as the environment chooses them: the VGA palette
// as 24-bit colour, the terminal's 16 colours, or none at all under NO_COLOR, with the
// picture kept readable by reverse video and bold.
#include <gtest/gtest.h>

#include "run_program_on_pty.h"
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

using std::chrono::seconds;

// The banner's bright white on cyan, in each mode.
constexpr std::string_view vga_white_on_cyan = "\x1b[0;38;2;255;255;255;48;2;0;170;170m";
// Like the other two, this starts with 0, which resets every attribute, so the sequence sets the
// whole look by itself; 97 is bright white text, 46 a cyan background.
constexpr std::string_view sixteen_white_on_cyan = "\x1b[0;97;46m";
constexpr std::string_view plain_bold_reverse = "\x1b[0;1;7m";

// One environment and the form the banner must take under it; `any_colour` false also demands that
// no colour is sent anywhere in the run.
struct ColourCase {
  const char* name;
  std::vector<std::string> added_environment;
  std::string_view expected;
  bool any_colour;
};

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, TheBannerIsSentInTheChosenForm) {
  const ColourCase& colour_case = GetParam();
  ShortScratchDirectory root;
  write_comment_file(root.path(), "Colours\r\n");
  write_list_file(root.path());
  std::vector<std::string> environment = standard_environment();
  environment.insert(environment.end(), colour_case.added_environment.begin(),
                     colour_case.added_environment.end());
  ProgramOnPty terminal(root.path(), {"jobs.lst"}, environment);
  // The transcript is searched only after the program has ended, so it covers the whole run;
  // without an end inside 40 seconds there is no status to read.
  const auto end = terminal.wait_for_end(seconds(40));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_status, 0);
  const std::string sent = terminal.transcript();
  EXPECT_NE(sent.find("ZIP COMMENT CHANGE UTILITY 1.0"), std::string::npos);
  EXPECT_NE(sent.find(colour_case.expected), std::string::npos);
  if (!colour_case.any_colour) {
    // No SGR of any colour: foreground 30-37, 90-97, 38; background 40-47, 100-107, 48.
    for (const std::string_view colour : {";3", ";4", ";9", ";10"}) {
      // Stepping on by 2 passes just the introducer, so a sequence that follows a skipped one is
      // still examined by itself.
      for (std::size_t at = sent.find("\x1b["); at != std::string::npos;
           at = sent.find("\x1b[", at + 2)) {
        const std::size_t end_of = sent.find('m', at);
        if (end_of == std::string::npos) break;
        const std::string sgr = sent.substr(at, end_of - at + 1);
        // The text up to the next `m` may begin with another kind of sequence: in `ESC[2;5H
        // ESC[0;1;7m` the `H` rules out the first start, and the second is then checked alone.
        if (sgr.find_first_not_of("\x1b[0123456789;m") != std::string::npos) continue;
        // The semicolon ties the match to the start of a parameter: `0;1;7` passes, `0;97;46`
        // fails on `;9`. `substr(1)` keeps the escape character out of the failure message.
        EXPECT_EQ(sgr.find(colour), std::string::npos) << "a colour in " << sgr.substr(1);
      }
    }
  }
}

// Two cases set variables that pull apart: `QUILLMARK_COLOURS=16` must win over `COLORTERM=24bit`,
// and `NO_COLOR` over `COLORTERM=truecolor`.
INSTANTIATE_TEST_SUITE_P(
    Environments, Colours,
    ::testing::Values(
        ColourCase{"SixteenByDefault", {}, sixteen_white_on_cyan, true},
        ColourCase{
            "VgaWhereColortermSaysTrueColour", {"COLORTERM=truecolor"}, vga_white_on_cyan, true},
        ColourCase{"VgaForced", {"QUILLMARK_COLOURS=vga"}, vga_white_on_cyan, true},
        ColourCase{"SixteenForced",
                   {"QUILLMARK_COLOURS=16", "COLORTERM=24bit"},
                   sixteen_white_on_cyan,
                   true},
        ColourCase{
            "NoneUnderNoColor", {"NO_COLOR=1", "COLORTERM=truecolor"}, plain_bold_reverse, false},
        ColourCase{"NoneForced", {"QUILLMARK_COLOURS=none"}, plain_bold_reverse, false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quillmark::testing
