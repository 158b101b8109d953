// The host command line's options and the list file's name.
#include "host/command_line_options.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

using Action = CommandLineOptions::Action;

// One dash does not make an option here: apart from "-h", words such as "-jobs.lst", "-" and "-H"
// are list file names. A "--" is dropped and turns what follows into plain names, so {"--",
// "--help"} runs a list file called "--help". At most one name is accepted: in {"--", "--",
// "A.LST"} the second "--" is itself a name, which makes two and a usage error.
TEST(CommandLineOptions, ReadsEachForm) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    // This stays empty for help and usage errors, even when a name was read first, as in
    // {"JOBS.LST", "--help"}.
    std::vector<std::string> job_arguments;
  } cases[] = {
      {{}, Action::run, {}},
      {{"JOBS.LST"}, Action::run, {"JOBS.LST"}},
      {{"my jobs.lst"}, Action::run, {"my jobs.lst"}},
      {{""}, Action::run, {""}},
      {{"-jobs.lst"}, Action::run, {"-jobs.lst"}},
      {{"-"}, Action::run, {"-"}},
      {{"-H"}, Action::run, {"-H"}},
      {{"--"}, Action::run, {}},
      {{"--", "--help"}, Action::run, {"--help"}},
      {{"--", "-h"}, Action::run, {"-h"}},
      {{"-h"}, Action::show_help, {}},
      {{"--help"}, Action::show_help, {}},
      {{"JOBS.LST", "--help"}, Action::show_help, {}},
      {{"--version"}, Action::show_version, {}},
      {{"--helpme"}, Action::usage_error, {}},
      {{"--list=JOBS.LST"}, Action::usage_error, {}},
      {{"A.LST", "B.LST"}, Action::usage_error, {}},
      {{"--", "A.LST", "B.LST"}, Action::usage_error, {}},
      {{"--", "--", "A.LST"}, Action::usage_error, {}},
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = read_command_line_options(c.arguments);
    std::string shown;
    // The brackets keep the borders between arguments visible in a failure: {""} shows as "[]",
    // while no arguments at all show as nothing.
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(options.action, c.action) << shown;
    EXPECT_EQ(options.job_arguments, c.job_arguments) << shown;
    // This checks both directions: a usage error must carry a problem text, and no other action
    // may have one.
    EXPECT_EQ(options.problem.empty(), c.action != Action::usage_error) << shown;
  }
}

// The directory is either the next word, even one with a leading dash such as "-odd name", or the
// text after "=". A missing or empty directory, a second --aliases, or a list file before or after
// it is a usage error.
TEST(CommandLineOptions, AliasesTakeOneDirectoryAndNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    // Filled for show_aliases alone: with {"--aliases", "zips", "--help"} help wins and "zips"
    // must not be left behind.
    std::string directory;
  } cases[] = {
      {{"--aliases", "zips"}, Action::show_aliases, "zips"},
      {{"--aliases=my zips"}, Action::show_aliases, "my zips"},
      {{"--aliases", "-odd name"}, Action::show_aliases, "-odd name"},
      {{"--aliases", "C:\\ZIPS"}, Action::show_aliases, "C:\\ZIPS"},
      {{"--aliases", "zips", "--help"}, Action::show_help, ""},
      {{"--", "--aliases"}, Action::run, ""},
      {{"--aliases"}, Action::usage_error, ""},
      {{"--aliases="}, Action::usage_error, ""},
      {{"--aliases", "a", "--aliases", "b"}, Action::usage_error, ""},
      {{"--aliases", "zips", "JOBS.LST"}, Action::usage_error, ""},
      {{"JOBS.LST", "--aliases", "zips"}, Action::usage_error, ""},
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = read_command_line_options(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(options.action, c.action) << shown;
    // The spelling comes back as given, so "C:\\ZIPS" is not turned into a host path at this
    // stage.
    EXPECT_EQ(options.directory, c.directory) << shown;
    EXPECT_EQ(options.problem.empty(), c.action != Action::usage_error) << shown;
  }
}

// --runs, --undo and --aliases each choose an action, so a pair of them clashes, as does --runs
// given twice. --dry-run only modifies a run: it goes before or after the list file, but not with
// --undo.
TEST(CommandLineOptions, RunsUndoAndDryRun) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    // The id is text, not a number. Empty under undo means that none was given, which is why
    // "--undo=" is an error and not another spelling of plain "--undo".
    std::string run_id;
    // False for each usage error, even when --dry-run was read before the fault, as in
    // {"--dry-run", "--undo"}.
    bool dry_run;
    std::vector<std::string> job_arguments;
  } cases[] = {
      {{"--runs"}, Action::show_runs, "", false, {}},
      {{"--undo"}, Action::undo, "", false, {}},
      {{"--undo", "7"}, Action::undo, "7", false, {}},
      {{"--undo=7"}, Action::undo, "7", false, {}},
      {{"--undo", "--help"}, Action::show_help, "", false, {}},
      {{"--dry-run"}, Action::run, "", true, {}},
      {{"--dry-run", "JOBS.LST"}, Action::run, "", true, {"JOBS.LST"}},
      {{"JOBS.LST", "--dry-run"}, Action::run, "", true, {"JOBS.LST"}},
      {{"--", "--dry-run"}, Action::run, "", false, {"--dry-run"}},
      {{"--undo="}, Action::usage_error, "", false, {}},
      {{"--undo", "7", "8"}, Action::usage_error, "", false, {}},
      {{"--undo", "--runs"}, Action::usage_error, "", false, {}},
      {{"--runs", "JOBS.LST"}, Action::usage_error, "", false, {}},
      {{"--runs", "--runs"}, Action::usage_error, "", false, {}},
      {{"--dry-run", "--dry-run"}, Action::usage_error, "", false, {}},
      {{"--dry-run", "--undo"}, Action::usage_error, "", false, {}},
      {{"--aliases", "zips", "--runs"}, Action::usage_error, "", false, {}},
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = read_command_line_options(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(options.action, c.action) << shown;
    EXPECT_EQ(options.run_id, c.run_id) << shown;
    EXPECT_EQ(options.dry_run, c.dry_run) << shown;
    EXPECT_EQ(options.job_arguments, c.job_arguments) << shown;
    EXPECT_EQ(options.problem.empty(), c.action != Action::usage_error) << shown;
  }
}

TEST(CommandLineOptions, AProblemIsOneLineWithoutControls) {
  const CommandLineOptions options = read_command_line_options({"--x\n\x1b[2Jy"});
  ASSERT_EQ(options.action, Action::usage_error);
  EXPECT_EQ(options.problem, "unknown option '--x??[2Jy'");
  // A C1 control in UTF-8 (CSI, U+009B) starts an escape sequence as ESC [ does; other
  // characters stay as they are.
  const std::string csi = "\xC2\x9B";
  // The mark stands for a character, not a byte: C2 9B gives one "?", while both bytes of C3 A9
  // pass through.
  EXPECT_EQ(read_command_line_options({"--x" + csi + "2J\xC3\xA9"}).problem,
            "unknown option '--x?2J\xC3\xA9'");
}

}  // namespace
}  // namespace quillmark::platform
