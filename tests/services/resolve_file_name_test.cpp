// File name resolution: drives, the current directory, "." and "..", the 8.3 rules, the
// forbidden characters, wildcards and the length limit.
#include "services/resolve_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::services {
namespace {

// Resolves names against a made-up set of drives and compares the result with one string, which is
// either the full path or the failure's message. Success and failure can therefore stand side by
// side in the same tables. The current directories come from a callback, so no test depends on the
// disk. This one has 131 characters, more than a whole path may have, so a relative name on its
// drive fails while one from the root still resolves.
const std::string long_directory = std::string(60, 'L') + "\\" + std::string(70, 'M');

// The directory is given without drive and leading backslash, so an empty string means the root,
// while no value means that the drive is unavailable. Names that start at the root resolve even on
// an unknown drive, as "q:\x" shows.
std::optional<std::string> directories_of(char drive) {
  switch (drive) {
    case 'C':
      return "HOME\\ME";
    case 'D':
      return "";
    case 'E':
      return long_directory;
    default:
      return std::nullopt;
  }
}

/// "C:\X" or "C:\X*" for a wildcard, or the failure's message.
std::string resolved(std::string_view name) {
  auto result = resolve_file_name(name, 'C', directories_of);
  if (!result) return std::string(failure_message(result.error()));
  const ResolvedName& resolved_name = *result;
  return resolved_name.path +
         (resolved_name.wildcards == Wildcards::in_last_component ? " (wildcards)" : "");
}

struct NameCase {
  std::string name, expected;
};

void check_names(const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) EXPECT_EQ(resolved(c.name), c.expected) << "name " << c.name;
}

// The drive is looked up before the characters are checked: "q:a+b" reports the device, not the
// bad name.
TEST(ResolveFileName, DrivesAndTheCurrentDirectory) {
  check_names({
      {"list.txt", "C:\\HOME\\ME\\LIST.TXT"},
      {"\\zips\\a.zip", "C:\\ZIPS\\A.ZIP"},
      {"/zips/a.zip", "C:\\ZIPS\\A.ZIP"},
      {"c:names.tmp", "C:\\HOME\\ME\\NAMES.TMP"},
      {"d:names.tmp", "D:\\NAMES.TMP"},
      {"d:\\x\\Y", "D:\\X\\Y"},
      {"q:\\x", "Q:\\X"},
      {"q:x", "Device unavailable"},
      {"q:", "Device unavailable"},
      {"q:a+b", "Device unavailable"},
      {"c:\\", "C:\\"},
      {"", "C:\\HOME\\ME"},
      {"a//b\\", "C:\\HOME\\ME\\A\\B"},
  });
}

// Two points remove the component before them, and climbing above the root is a failure: from
// HOME\ME two steps reach the root and a third fails. A component that merely begins with a point
// is refused.
TEST(ResolveFileName, PointAndTwoPointsAsComponents) {
  check_names({
      {"..\\x", "C:\\HOME\\X"},
      {"..\\..\\x", "C:\\X"},
      {"..", "C:\\HOME"},
      {".\\x\\.", "C:\\HOME\\ME\\X"},
      {"\\a\\b\\..\\..\\c", "C:\\C"},
      {"..\\..\\..\\x", "Bad file name"},
      {"\\..", "Bad file name"},
      {"d:..", "Bad file name"},
      {"...", "Bad file name"},
      {"...\\x", "Bad file name"},
      {".profile", "Bad file name"},
      {"..x", "Bad file name"},
  });
}

// Without a point, a long name is split after eight characters and what follows the next three is
// dropped. With a point, a long extension is cut to three, but more than eight characters before
// it are refused.
TEST(ResolveFileName, ShortNames) {
  check_names({
      {"abcdefgh", "C:\\HOME\\ME\\ABCDEFGH"},
      {"abcdefghijk", "C:\\HOME\\ME\\ABCDEFGH.IJK"},
      {"abcdefghijklmn", "C:\\HOME\\ME\\ABCDEFGH.IJK"},
      {"a.text", "C:\\HOME\\ME\\A.TEX"},
      {"\\longdirectoryname\\file", "C:\\LONGDIRE.CTO\\FILE"},
      {"name.", "C:\\HOME\\ME\\NAME"},
      {"a.b.c", "Bad file name"},
      {"abcdefghi.txt", "Bad file name"},
      {"\x84\x94.\x81", "C:\\HOME\\ME\\\x84\x94.\x81"},
      {"a b.c", "C:\\HOME\\ME\\A B.C"},
  });
}

TEST(ResolveFileName, ForbiddenCharactersAnywhere) {
  // The zero byte needs the counted constructor, because a string made from the literal "\0" would
  // be empty.
  for (std::string forbidden :
       std::vector<std::string>{"\"", "+", ",", ":", ";", "<", "=", ">", "[", "]", "|", "\x01",
                                "\x1F", "\t", std::string(1, '\0')}) {
    EXPECT_EQ(resolved("ab" + forbidden + "c"), "Bad file name") << int(forbidden[0]);
    EXPECT_EQ(resolved("\\dir" + forbidden + "\\b"), "Bad file name") << int(forbidden[0]);
  }
  EXPECT_EQ(resolved("a.txt+"), "Bad file name") << "also in the dropped part of an extension";
  EXPECT_EQ(resolved("c:\\a:b"), "Bad file name");
}

// The mark depends on the last component left after resolving: in "\zips\*.zip\.." the wildcard is
// removed again, so the path carries no mark.
TEST(ResolveFileName, WildcardsAreMarkedInTheLastComponentOnly) {
  check_names({
      {"*.zip", "C:\\HOME\\ME\\*.ZIP (wildcards)"},
      {"\\zips\\a?.zip", "C:\\ZIPS\\A?.ZIP (wildcards)"},
      {"abcdefgh*", "C:\\HOME\\ME\\ABCDEFGH.* (wildcards)"},
      {"\\*\\a.zip", "C:\\*\\A.ZIP"},
      {"\\zips\\*.zip\\..", "C:\\ZIPS"},
  });
}

// The longest path is 2 + 13 * 9 + 10 = 129 characters. One more fails even when a following ".."
// would remove the long component, so the limit also holds for the path on the way.
TEST(ResolveFileName, AtMost129Characters) {
  std::string thirteen_directories;
  for (int index = 0; index < 13; ++index) thirteen_directories += "\\AAAAAAAA";
  // "C:" and 13 directories of 9 characters each leave 10 for the last component.
  check_names({
      {thirteen_directories + "\\ABCDE.FGH", "C:" + thirteen_directories + "\\ABCDE.FGH"},
      {thirteen_directories + "\\ABCDEF.GHI", "Bad file name"},
      {thirteen_directories + "\\ABCDEF.GHI\\..", "Bad file name"},
      {"e:x", "Bad file name"},
      {"e:\\x", "E:\\X"},
  });
}

}  // namespace
}  // namespace quillmark::services
