// The process's directory tables: a table answers lookups as find_entry would, and only
// while its directory is provably as it was read; otherwise the directory is read again,
// once, and not for every lookup.
#include "dos/directory_tables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_dos_paths.h"
#include "file_bytes.h"
#include "support/test_interpreter.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;

/// Host calls that count the reads of one directory, can show it under another device,
/// and give the scan a time of the test's choosing: a scan well after the directory's
/// last change, unless the test sets the clock.
class TableCalls final : public HostCalls {
 public:
  HostResult<DirectoryNames> list_directory(const char* path) override {
    if (path == watched) ++reads;
    return HostCalls::list_directory(path);
  }
  HostResult<struct stat> status(const char* path) override {
    HostResult<struct stat> result = HostCalls::status(path);
    if (result && other_device && path == watched) result->st_dev += 1;
    return result;
  }
  HostResult<timespec> file_time_clock() override {
    if (clock) return *clock;
    HostResult<timespec> now = HostCalls::file_time_clock();
    if (now) now->tv_sec += 10;
    return now;
  }
  std::string watched;
  int reads = 0;
  bool other_device = false;
  std::optional<timespec> clock;
};

timespec plus_nanoseconds(timespec time, long nanoseconds) {
  time.tv_nsec += nanoseconds;
  time.tv_sec += time.tv_nsec / 1'000'000'000;
  time.tv_nsec %= 1'000'000'000;
  return time;
}

class DirectoryTablesTest : public ::testing::Test {
 public:
  DirectoryTablesTest() {
    directory_ = fs::path(scratch_.path()) / "zips";
    fs::create_directory(directory_);
    calls_.watched = directory_.string();
    for (const auto& part : directory_.relative_path()) components_.push_back(part.string());
  }
  void make(const std::vector<std::string>& names) {
    for (const std::string& name : names) testing::write_file(directory_ / name, "PK");
  }
  // The directory read and its table recorded, as DIR's listing does it: its host names in
  // byte order and their DOS names.
  struct Listed {
    std::vector<std::string> host_names;
    std::vector<std::string> dos_names;
  };
  Listed list() {
    auto listed = paths_.list(components_);
    EXPECT_TRUE(listed.ok());
    Listed names;
    if (!listed) return names;
    for (std::size_t place = 0; place < (*listed)->size(); ++place) {
      names.host_names.emplace_back((*listed)->host_name(place));
      names.dos_names.emplace_back((*listed)->dos_name(place));
    }
    return names;
  }
  // A lookup through the paths, as the archiver makes it: the host name, or "" for none.
  std::string resolve(std::string_view component) {
    const auto found = paths_.resolve((directory_ / std::string(component)).string());
    if (!found) return "error";
    return found->host_name.value_or("");
  }

  // The file time clock set to `nanoseconds` after the directory's last change.
  void clock_after_last_change(long nanoseconds) {
    struct stat status {};
    ASSERT_EQ(::stat(directory_.c_str(), &status), 0);
    calls_.clock = plus_nanoseconds(status.st_ctim, nanoseconds);
  }

  testing::ScratchDirectory scratch_;
  fs::path directory_;
  std::vector<std::string> components_;
  TableCalls calls_;
  DirectoryTables tables_{calls_};
  HostDosPaths paths_{calls_, tables_};
};

TEST_F(DirectoryTablesTest, AnswersAsFindEntryDoesWithoutReadingTheDirectoryAgain) {
  make({"A.ZIP", "a.zip", "lower.zip", "My Long Archive.zip", "Twin Name.zip", "twin name.zip",
        "CON.ZIP", "second long archive.zip"});
  const Listed listing = list();
  ASSERT_EQ(calls_.reads, 1);
  std::vector<std::string> components = {
      "a.zip",         "A.ZIP",         "LOWER.ZIP",   "lower.zip", "my long archive.zip",
      "TWIN NAME.ZIP", "twin name.zip", "missing.zip", "con.zip",   ""};
  for (const std::string& dos_name : listing.dos_names) components.push_back(dos_name);
  for (const std::string& component : components) {
    SCOPED_TRACE(component);
    const TableLookup held = tables_.look_up(directory_.string(), component);
    const auto expected = find_entry(listing.host_names, listing.dos_names, component);
    if (expected) {
      EXPECT_EQ(held.answer, TableAnswer::found);
      EXPECT_EQ(held.host_name, listing.host_names[*expected]);
    } else {
      EXPECT_EQ(held.answer, TableAnswer::absent);
    }
  }
  EXPECT_EQ(resolve("LOWER.ZIP"), "lower.zip");
  EXPECT_EQ(calls_.reads, 1);
}

TEST_F(DirectoryTablesTest, ProgramNamesAreFoundByTheProgramSearchsRule) {
  make({"command", "pkzip", "Pkzip", "TOOL.EXE", "tool", "PKZIP2"});
  const Listed listing = list();
  for (const char* wanted :
       {"pkzip", "PKZIP", "Pkzip", "tool.exe", "TOOL", "pkzip2", "command", "COMMAND", "missing"}) {
    SCOPED_TRACE(wanted);
    const TableLookup held = tables_.look_up_host_name(directory_.string(), wanted);
    const auto expected = matching_host_name(listing.host_names, wanted);
    EXPECT_EQ(held.answer, expected ? TableAnswer::found : TableAnswer::absent);
    EXPECT_EQ(held.host_name, expected.value_or(""));
  }
  EXPECT_EQ(calls_.reads, 1);
}

TEST_F(DirectoryTablesTest, ATableThatMayBeStaleIsNotUsed) {
  make({"A.ZIP"});
  struct Case {
    const char* name;
    void (*spoil)(DirectoryTablesTest&);
  };
  const Case cases[] = {
      {"an entry added", [](DirectoryTablesTest& test) { test.make({"B.ZIP"}); }},
      {"an entry removed",
       [](DirectoryTablesTest& test) { fs::remove(test.directory_ / "B.ZIP"); }},
      {"another directory in its place",
       [](DirectoryTablesTest& test) { test.calls_.other_device = true; }},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    calls_.other_device = false;
    list();
    ASSERT_EQ(tables_.look_up(directory_.string(), "A.ZIP").answer, TableAnswer::found);
    test_case.spoil(*this);
    EXPECT_EQ(tables_.look_up(directory_.string(), "A.ZIP").answer, TableAnswer::unknown);
  }
  // Times as young as the scan could hide a change made in the same tick: no table.
  calls_.other_device = false;
  clock_after_last_change(0);
  const std::size_t recorded = tables_.tables_recorded();
  list();
  EXPECT_EQ(tables_.tables_recorded(), recorded);
  EXPECT_EQ(tables_.look_up(directory_.string(), "A.ZIP").answer, TableAnswer::unknown);
}

TEST_F(DirectoryTablesTest, AChangeDuringTheRunCostsOneMoreReadNotOnePerLookup) {
  std::vector<std::string> names;
  for (int index = 0; index < 50; ++index) names.push_back("name" + std::to_string(index) + ".zip");
  make(names);
  list();
  make({"NAMES.TMP"});  // the listing put in place beside the archives
  const int reads_before = calls_.reads;
  for (const std::string& name : names) EXPECT_EQ(resolve(name), name);
  EXPECT_EQ(calls_.reads, reads_before + 1);
}

// Right after the program makes its listing beside the names, the clock the kernel stamps
// files with has not yet moved past the directory's new times, so the first lookups read
// the directory; once it has moved one tick on, one more read is trusted for the rest.
TEST_F(DirectoryTablesTest, TheTickAfterAListingIsMadeOneReadServesEveryLookup) {
  std::vector<std::string> names;
  for (int index = 0; index < 50; ++index) names.push_back("name" + std::to_string(index) + ".zip");
  make(names);
  list();
  make({"NAMES.TMP"});
  struct Case {
    const char* name;
    long clock_after_change_ns;
    int reads;  // for the 50 lookups
  };
  const Case cases[] = {
      {"the same tick as the change: every lookup reads", 0, 50},
      {"the next tick (4 ms on)", 4'000'000, 1},
      {"one nanosecond on", 1, 1},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    tables_.forget(directory_.string());
    clock_after_last_change(test_case.clock_after_change_ns);
    const int reads_before = calls_.reads;
    for (const std::string& name : names) EXPECT_EQ(resolve(name), name);
    EXPECT_EQ(calls_.reads - reads_before, test_case.reads);
  }
}

// The rule itself: the directory's times against the clock read before the scan, cut to
// whole seconds where the times carry no fraction (a file system that keeps no more).
TEST_F(DirectoryTablesTest, TimesAreTrustedOnceEarlierThanAnyChangeAfterTheScanCouldBe) {
  struct stat directory {};
  ASSERT_EQ(::stat(directory_.c_str(), &directory), 0);
  struct Case {
    const char* name;
    timespec changed;
    timespec modified;
    timespec scan;
    bool trusted;
  };
  const Case cases[] = {
      {"fine times, the scan in their tick", {100, 500}, {100, 500}, {100, 500}, false},
      {"fine times, the scan after them", {100, 500}, {100, 500}, {100, 501}, true},
      {"fine times, the scan a tick after", {100, 500}, {100, 500}, {100, 4'000'500}, true},
      {"modified later than changed", {100, 500}, {100, 900}, {100, 700}, false},
      {"changed later than modified", {100, 900}, {100, 500}, {100, 700}, false},
      {"whole seconds, the scan within the second", {100, 0}, {100, 0}, {100, 999'999'999}, false},
      {"whole seconds, the scan in the next second", {100, 0}, {100, 0}, {101, 0}, true},
      {"whole seconds, the scan before them", {100, 0}, {100, 0}, {99, 999'999'999}, false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    struct stat after_scan = directory;
    after_scan.st_ctim = test_case.changed;
    after_scan.st_mtim = test_case.modified;
    EXPECT_EQ(tables_.trustworthy(directory_.string(), test_case.scan, after_scan),
              test_case.trusted);
  }
}

}  // namespace
}  // namespace quillmark::platform
