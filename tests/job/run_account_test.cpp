// The run's account: one line per problem, many archives of one directory with one verdict
// as one line with their count, host names asked for only while they are told, nothing for
// a run without problems; or, for a dry run, every archive on a line of its own.
#include "job/run_account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::job {
namespace {

using Weight = RunAccount::Weight;

struct Added {
  std::string directory;
  std::string verdict;
  Weight weight;
  std::string name;  // empty: a directory's own verdict
};

struct AccountCase {
  const char* name;
  std::vector<Added> added;
  std::string text;
  bool problems;
  bool every_archive = false;  // name_every_archive, as a dry run asks
};

void PrintTo(const AccountCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Added> archives(const std::string& directory, const std::string& verdict, int count,
                            Weight weight = Weight::problem) {
  std::vector<Added> added;
  for (int index = 1; index <= count; ++index)
    added.push_back({directory, verdict, weight, directory + "/" + std::to_string(index) + ".zip"});
  return added;
}

std::vector<Added> joined(std::vector<std::vector<Added>> parts) {
  std::vector<Added> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class RunAccountText : public ::testing::TestWithParam<AccountCase> {};

TEST_P(RunAccountText, TellsEachProblemByTheRule) {
  const AccountCase& account_case = GetParam();
  RunAccount account;
  if (account_case.every_archive) account.name_every_archive();
  for (const Added& added : account_case.added) {
    if (added.name.empty()) {
      account.add_directory(added.directory, added.verdict);
    } else {
      account.add_archive(added.directory, added.verdict, added.weight, [&] { return added.name; });
    }
  }
  EXPECT_EQ(account.text(), account_case.text);
  EXPECT_EQ(account.has_problems(), account_case.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, RunAccountText,
    ::testing::Values(
        AccountCase{"Nothing", {}, "", false},
        AccountCase{"ThreeNamedOneByOne", archives("/z", "left unchanged: read-only", 3),
                    "quillmark: /z/1.zip: left unchanged: read-only\n"
                    "quillmark: /z/2.zip: left unchanged: read-only\n"
                    "quillmark: /z/3.zip: left unchanged: read-only\n",
                    true},
        AccountCase{"FourInOneLine", archives("/z", "left unchanged: read-only", 4),
                    "quillmark: /z: 4 archives left unchanged: read-only\n", true},
        // Grouped by directory and by verdict, in the order they came.
        AccountCase{"ByDirectoryAndVerdict",
                    joined({archives("/a", "left unchanged: read-only", 5),
                            archives("/a", "left unchanged: not a ZIP archive", 1),
                            archives("/b", "left unchanged: read-only", 2)}),
                    "quillmark: /a: 5 archives left unchanged: read-only\n"
                    "quillmark: /a/1.zip: left unchanged: not a ZIP archive\n"
                    "quillmark: /b/1.zip: left unchanged: read-only\n"
                    "quillmark: /b/2.zip: left unchanged: read-only\n",
                    true},
        AccountCase{"DirectoryNotFound",
                    {{"/gone", "directory not found", Weight::problem, ""}},
                    "quillmark: /gone: directory not found\n",
                    true},
        // Dropped bytes are told, but the archive was changed: no work was left undone.
        AccountCase{"NoticeOnly",
                    archives("/z", "changed; bytes after the archive's end were dropped", 1,
                             Weight::notice),
                    "quillmark: /z/1.zip: changed; bytes after the archive's end were dropped\n",
                    false},
        // Named one by one however many share a verdict, in the order they came, not
        // gathered by verdict; only the problems give exit status 3.
        AccountCase{
            "EveryArchiveInTheOrderTheyCame",
            joined({archives("/a", "would be changed", 4, Weight::notice),
                    {{"/a", "would be left unchanged: read-only", Weight::problem, "/a/ro.zip"}},
                    {{"/a", "would be changed", Weight::notice, "/a/last.zip"}}}),
            "quillmark: /a/1.zip: would be changed\n"
            "quillmark: /a/2.zip: would be changed\n"
            "quillmark: /a/3.zip: would be changed\n"
            "quillmark: /a/4.zip: would be changed\n"
            "quillmark: /a/ro.zip: would be left unchanged: read-only\n"
            "quillmark: /a/last.zip: would be changed\n",
            true, true},
        AccountCase{"EveryArchiveChangedIsNoProblem",
                    archives("/a", "would be changed", 5, Weight::notice),
                    "quillmark: /a/1.zip: would be changed\n"
                    "quillmark: /a/2.zip: would be changed\n"
                    "quillmark: /a/3.zip: would be changed\n"
                    "quillmark: /a/4.zip: would be changed\n"
                    "quillmark: /a/5.zip: would be changed\n",
                    false, true},
        // Host names are outside bytes: a control cannot reach the terminal.
        AccountCase{"ControlsInANameShownAsQuestionMarks",
                    {{"/z", "left unchanged: read-only", Weight::problem, "/z/a\x1b[2Jb.zip"}},
                    "quillmark: /z/a?[2Jb.zip: left unchanged: read-only\n",
                    true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(RunAccountNames, AreAskedForOnlyWhileTheyAreToldOneByOne) {
  RunAccount account;
  int asked = 0;
  for (int index = 0; index < 100000; ++index) {
    account.add_archive("/z", "left unchanged: not a ZIP archive", Weight::problem, [&] {
      ++asked;
      return std::string("/z/a.zip");
    });
  }
  EXPECT_EQ(asked, static_cast<int>(RunAccount::named_one_by_one));
  EXPECT_EQ(account.text(), "quillmark: /z: 100000 archives left unchanged: not a ZIP archive\n");
}

TEST(RunAccountFailure, LineComesAfterTheProblems) {
  RunAccount account;
  account.add_directory("/gone", "directory not found");
  account.set_failure_line("NOSUCH.LST: No such file or directory");
  EXPECT_EQ(account.text(),
            "quillmark: /gone: directory not found\n"
            "quillmark: NOSUCH.LST: No such file or directory\n");
}

}  // namespace
}  // namespace quillmark::job
