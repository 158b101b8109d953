// DOS paths to host paths: drive C: is the root, names match host entries without regard
// to case, and a name that two host entries share is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "host_path.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace quillmark::pkzip {
namespace {

// Builds small real directory trees under a temporary directory and checks what dos_path_to_host
// makes of DOS paths against them. One test holds paths that must resolve and compares the whole
// host path; the other holds paths that must be refused and looks for words in the refusal. Both
// pass the temporary directory as the second argument, the place where paths without a leading
// backslash start.
TEST(DosPathToHost, FindsHostEntriesWhateverTheirCase) {
  const pkzip_test::TemporaryDirectory root;
  std::filesystem::create_directories(root / "zips" / "Old");
  pkzip_test::write_file(root / "zips" / "a.zip", {});
  pkzip_test::write_file(root / "zips" / "Old" / "Mixed.Zip", {});
  pkzip_test::write_file(root / "zips" / ".hidden.zip", {});
  const std::string top = root.path().string();
  // Spells the absolute host path as DOS would, so /tmp/x becomes C:\TMP\X and the directories
  // above the files must also be found whatever their case.
  std::string dos_top = "C:" + top;
  std::replace(dos_top.begin(), dos_top.end(), '/', '\\');
  std::transform(dos_top.begin(), dos_top.end(), dos_top.begin(),
                 [](char c) { return char(std::toupper(c)); });

  struct Case {
    std::string dos_path;
    std::string expected_host_path;
  };
  const Case cases[] = {
      {dos_top + "\\ZIPS\\A.ZIP", top + "/zips/a.zip"},
      {dos_top + "\\ZIPS\\OLD\\MIXED.ZIP", top + "/zips/Old/Mixed.Zip"},
      {"ZIPS\\A.ZIP", top + "/zips/a.zip"},
      {"C:ZIPS\\A.ZIP", top + "/zips/a.zip"},
      {"c:zips/old/mixed.zip", top + "/zips/Old/Mixed.Zip"},
      {".\\ZIPS\\OLD\\..\\A.ZIP", top + "/zips/a.zip"},
      {"ZIPS\\\\A.ZIP", top + "/zips/a.zip"},
      {"\\", "/"},
      {"\\..\\..", "/"},
      {"ZIPS\\NEW.ZIP", top + "/zips/NEW.ZIP"},          // missing: kept as written
      {"ZIPS\\.HIDDEN.ZIP", top + "/zips/.HIDDEN.ZIP"},  // hidden names are not matched
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.dos_path);
    const HostPathResolution resolution = dos_path_to_host(test_case.dos_path, top);
    // A refusal ends the whole test here, so the cases after it do not run.
    ASSERT_TRUE(resolution.resolved()) << resolution.refusal;
    EXPECT_EQ(resolution.host_path, test_case.expected_host_path);
  }
}

TEST(DosPathToHost, RefusesWhatItCannotNameForSure) {
  const pkzip_test::TemporaryDirectory root;
  // The two names stay separate files only on a case-sensitive host file system; elsewhere the
  // second write would reach the first file and nothing would be ambiguous.
  pkzip_test::write_file(root / "twin.zip", {});
  pkzip_test::write_file(root / "TWIN.ZIP", {});
  struct Case {
    std::string dos_path;
    std::string expected_words;
  };
  // An exact spelling does not settle a tie: twin.zip is refused too. The explicit length of 7
  // keeps the NUL inside the name, which would otherwise end after the A.
  const Case cases[] = {
      {"TWIN.ZIP", "matches more than one host entry"},
      {"twin.zip", "matches more than one host entry"},
      {"D:\\ZIPS\\A.ZIP", "drive D: is not available"},
      {std::string("A\0B.ZIP", 7), "NUL"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.dos_path);
    const HostPathResolution resolution = dos_path_to_host(test_case.dos_path, root.path());
    ASSERT_FALSE(resolution.resolved()) << resolution.host_path;
    EXPECT_NE(resolution.refusal.find(test_case.expected_words), std::string::npos)
        << resolution.refusal;
  }
}

}  // namespace
}  // namespace quillmark::pkzip
