// The archiver reaches the files the interpreter lists: DOS names, any case, and the
// aliases of long host names; a name two host entries share reaches neither.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "archiver/host_path.h"
#include "dos/dos_names.h"
#include "pkzip_fixtures/pkzip_test_tools.h"
#include "support/host_files.h"

namespace quillmark::archiver {
namespace {

// Runs the relative cases from inside the temporary directory.
struct WorkingDirectory {
  // The initializer list runs before the body, so `previous` holds the directory the process was
  // in, not the one it is about to enter.
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  // The current directory belongs to the whole process, so it must be put back for later tests.
  // Both tests declare this object after their temporary directory, so it is destroyed first and
  // the process has left that directory before its own destructor runs.
  ~WorkingDirectory() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

// Takes an absolute host path: "/tmp/x" gives "C:\TMP\X". The upper case loses the real spelling,
// so the lookup has to find it again on the host.
std::string dos_form(const std::string& host_path) {
  std::string dos = "C:" + host_path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  std::transform(dos.begin(), dos.end(), dos.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  return dos;
}

TEST(DosPathToHost, FindsHostEntriesByNameAndAlias) {
  const pkzip_test::TemporaryDirectory root;
  std::filesystem::create_directories(root / "zips" / "Old");
  pkzip_test::write_file(root / "zips" / "a.zip", {});
  pkzip_test::write_file(root / "zips" / "Old" / "Mixed.Zip", {});
  pkzip_test::write_file(root / "zips" / "my long archive.zip", {});
  // Two names whose first aliases meet: the second has the next one.
  pkzip_test::write_file(root / "zips" / "name2934445.zip", {});
  pkzip_test::write_file(root / "zips" / "name3051240.zip", {});
  // The results are compared as strings, so links in the temporary path are resolved first;
  // otherwise one directory could appear under two spellings.
  const std::string top = std::filesystem::canonical(root.path()).string();
  const WorkingDirectory inside(top);
  // This alias comes from the platform code, while the two ~VX02TK names below are written out, so
  // a change of the alias scheme shows there.
  const std::string alias = platform::short_alias("my long archive.zip");

  struct Case {
    std::string dos_path;
    std::string expected_host_path;
  };
  // The cases go from full paths to relative ones, including a drive letter with no slash after
  // it, forward slashes, dot components and aliases.
  const Case cases[] = {
      {dos_form(top) + "\\ZIPS\\A.ZIP", top + "/zips/a.zip"},
      {dos_form(top) + "\\ZIPS\\OLD\\MIXED.ZIP", top + "/zips/Old/Mixed.Zip"},
      {"ZIPS\\A.ZIP", top + "/zips/a.zip"},
      {"c:zips/old/mixed.zip", top + "/zips/Old/Mixed.Zip"},
      {".\\ZIPS\\OLD\\..\\A.ZIP", top + "/zips/a.zip"},
      {"ZIPS\\" + alias, top + "/zips/my long archive.zip"},
      {"ZIPS\\~VX02TKA.ZIP", top + "/zips/name2934445.zip"},
      {"ZIPS\\~VX02TKB.ZIP", top + "/zips/name3051240.zip"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.dos_path);
    const RefusalOr<std::string> resolution =
        dos_path_to_host(testing::HostFiles().files, test_case.dos_path);
    ASSERT_TRUE(resolution.ok()) << resolution.error().message;
    EXPECT_EQ(resolution.value(), test_case.expected_host_path);
  }
}

TEST(DosPathToHost, RefusesWhatItCannotNameForSure) {
  const pkzip_test::TemporaryDirectory root;
  // Two long names that differ only in case: a typed name matching both reaches neither.
  std::filesystem::create_directories(root / "Twin Folder");
  // This needs a host file system that tells case apart; elsewhere both names would mean one
  // folder and nothing would be ambiguous.
  std::filesystem::create_directories(root / "twin folder");
  pkzip_test::write_file(root / "Twin Folder" / "a.zip", {});
  pkzip_test::write_file(root / "twin folder" / "a.zip", {});
  const WorkingDirectory inside(root.path());
  struct Case {
    std::string dos_path;
    std::string expected_words;
  };
  // The length 7 counts A, NUL, B and ".ZIP"; without it the string would end at the NUL and the
  // case would test plain "A".
  const Case cases[] = {
      {"TWIN FOLDER\\A.ZIP", "not found"},
      {"MISSING.ZIP", "not found"},
      {"D:\\ZIPS\\A.ZIP", "drive"},
      {std::string("A\0B.ZIP", 7), "NUL"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.dos_path);
    const RefusalOr<std::string> resolution =
        dos_path_to_host(testing::HostFiles().files, test_case.dos_path);
    ASSERT_FALSE(resolution.ok()) << resolution.value();
    const std::string& refusal = resolution.error().message;
    EXPECT_NE(refusal.find(test_case.expected_words), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace quillmark::archiver
