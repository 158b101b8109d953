// The interpreter's reading of command lines, and where DIR and program search look.
#include <gtest/gtest.h>

#include "dos/dos_names.h"
#include "interpreter/dir_command.h"
#include "interpreter/interpreter_line.h"
#include "interpreter/program_search.h"

namespace quillmark::interpreter {
namespace {

using platform::WriteMode;

// A redirection may stand anywhere and needs no blanks around it: "prog a>out b" leaves the
// arguments a and b, and ">out prog" still finds prog as the program. When a direction is given
// twice the last one wins together with its mode, so "prog>a>>b" appends to b. Tabs and a final
// carriage return count as blanks, and a blank line is an empty CommandLine, not an error.
TEST(CommandLine, TakesLinesApart) {
  struct Case {
    const char* text;
    // In order: program, arguments, input file, output file and write mode. The mode stays
    // truncate when there is no output file.
    CommandLine line;
  };
  const Case cases[] = {
      {"DIR C:\\ZIPS\\*.ZIP > NAMES.TMP",
       {"DIR", {"C:\\ZIPS\\*.ZIP"}, std::nullopt, "NAMES.TMP", WriteMode::truncate}},
      {"PKZIP -k -z C:\\X\\A.ZIP <C:\\C\\QUILLMRK.CMT > NUL",
       {"PKZIP", {"-k", "-z", "C:\\X\\A.ZIP"}, "C:\\C\\QUILLMRK.CMT", "NUL", WriteMode::truncate}},
      {"DIR   C:\\ZIPS  \\*.ZIP > NAMES.TMP",
       {"DIR", {"C:\\ZIPS", "\\*.ZIP"}, std::nullopt, "NAMES.TMP", WriteMode::truncate}},
      {"prog a>out b", {"prog", {"a", "b"}, std::nullopt, "out", WriteMode::truncate}},
      {">out prog", {"prog", {}, std::nullopt, "out", WriteMode::truncate}},
      {"prog >>log", {"prog", {}, std::nullopt, "log", WriteMode::append}},
      {"prog >> log", {"prog", {}, std::nullopt, "log", WriteMode::append}},
      {"prog>a>>b", {"prog", {}, std::nullopt, "b", WriteMode::append}},
      {"prog >>a >b", {"prog", {}, std::nullopt, "b", WriteMode::truncate}},
      {"prog <a <b", {"prog", {}, "b", std::nullopt, WriteMode::truncate}},
      {"prog<in>out", {"prog", {}, "in", "out", WriteMode::truncate}},
      {"\tprog\targ\r", {"prog", {"arg"}, std::nullopt, std::nullopt, WriteMode::truncate}},
      // Shell syntax means nothing here: it is handed over as plain arguments.
      {"prog $(rm -rf x);|&`y`",
       {"prog", {"$(rm", "-rf", "x);|&`y`"}, std::nullopt, std::nullopt, WriteMode::truncate}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_command_line(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.value(), c.line) << c.text;
  }
}

// The name must come before the line ends or another redirection sign appears. In "prog >>>x" the
// first two signs are read as one append, and the third stands where its name should be.
TEST(CommandLine, RedirectionWithoutTarget) {
  for (const char* text : {"prog >", "prog > ", "prog <", "prog >>", "prog > <in", "prog >>>x"}) {
    const auto parsed = parse_command_line(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), CommandLineError::missing_redirection_target);
  }
}

// The argument is cut after its last backslash, slash or colon, and that sign stays with the
// directory. An empty pattern becomes "*.*" and one without a point gets ".*", so "/zips/A" looks
// for "A.*"; "*." has its point and is left alone.
TEST(DirCommand, TargetOfTheFirstArgument) {
  struct Case {
    const char* argument;
    // Tells whether the whole argument is a directory, in which case nothing is cut off it. The
    // table supplies the answer, so these paths need not exist.
    bool names_directory;
    DirTarget target;
  };
  const Case cases[] = {
      {"", false, {"", "*.*"}},
      {"C:\\ZIPS\\*.ZIP", false, {"C:\\ZIPS\\", "*.ZIP"}},
      {"C:\\ZIPS", true, {"C:\\ZIPS", "*.*"}},
      {"C:\\ZIPS\\", false, {"C:\\ZIPS\\", "*.*"}},
      {"C:", false, {"C:", "*.*"}},
      {"C:*.ZIP", false, {"C:", "*.ZIP"}},
      {"*.ZIP", false, {"", "*.ZIP"}},
      {"/zips/A", false, {"/zips/", "A.*"}},
      {"\\*", false, {"\\", "*.*"}},
      {"*.", false, {"", "*."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dir_target(c.argument, c.names_directory), c.target) << c.argument;
}

// A name without an extension is tried as it stands, then with .COM, then with .EXE; a name that
// has one is tried only as written.
TEST(ProgramSearch, NamesAndDirectories) {
  EXPECT_EQ(program_file_names("PKZIP"),
            (std::vector<std::string>{"PKZIP", "PKZIP.COM", "PKZIP.EXE"}));
  EXPECT_EQ(program_file_names("pkzip.exe"), (std::vector<std::string>{"pkzip.exe"}));
  // A point in a directory's name is no extension of the program's.
  EXPECT_EQ(program_file_names("C:\\TOOLS.D\\PKZIP"),
            (std::vector<std::string>{"C:\\TOOLS.D\\PKZIP", "C:\\TOOLS.D\\PKZIP.COM",
                                      "C:\\TOOLS.D\\PKZIP.EXE"}));
  EXPECT_EQ(program_file_names("C:\\TOOLS\\PKZIP.EXE"),
            (std::vector<std::string>{"C:\\TOOLS\\PKZIP.EXE"}));
  // The first argument is searched ahead of the path's directories. Empty parts of the path are
  // dropped, whereas a Unix shell would take them for the current directory.
  EXPECT_EQ(program_directories("/opt/libexec", "/usr/bin::/bin:"),
            (std::vector<std::string>{"/opt/libexec", "/usr/bin", "/bin"}));
  EXPECT_EQ(program_directories("/opt/libexec", ""), (std::vector<std::string>{"/opt/libexec"}));
  // An empty first directory is dropped too, but "." written out is kept.
  EXPECT_EQ(program_directories("", ".:/bin"), (std::vector<std::string>{".", "/bin"}));

  struct Case {
    std::vector<std::string> host_names;
    const char* wanted;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {{"command", "pkzip"}, "PKZIP", "pkzip"},    {{"PKZIP.EXE"}, "pkzip.exe", "PKZIP.EXE"},
      {{"pkzip", "PKZIP"}, "PKZIP", "PKZIP"},       // the exact spelling first
      {{"pkzip", "Pkzip"}, "PKZIP", std::nullopt},  // otherwise no guessing
      {{"pkzip2"}, "PKZIP", std::nullopt},
  };
  // Without an exact match, case is ignored and exactly one whole name must fit, so "pkzip2" is no
  // match for "PKZIP". The result is the host's spelling, not the wanted one.
  for (const Case& c : cases)
    EXPECT_EQ(platform::matching_host_name(c.host_names, c.wanted), c.found) << c.wanted;
}

}  // namespace
}  // namespace quillmark::interpreter
