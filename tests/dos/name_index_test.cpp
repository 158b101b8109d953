// The run's name index: a directory's table answers lookups as find_entry would, and only
// while the directory is provably unchanged; damaged, stale or foreign tables are refused
// and the directory is read instead.
#include "dos/name_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_dos_paths.h"
#include "file_bytes.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;

// Longer than the margin by which a directory's times must be older than a scan.
constexpr std::chrono::milliseconds settle{150};

/// Host calls that count the reads of one directory and can show it under another device.
class CountingCalls final : public HostCalls {
 public:
  HostResult<std::vector<std::string>> list_directory(const char* path) override {
    if (path == watched) ++reads;
    return HostCalls::list_directory(path);
  }
  HostResult<struct stat> status(const char* path) override {
    HostResult<struct stat> result = HostCalls::status(path);
    if (result && other_device) result->st_dev += 1;
    return result;
  }
  HostResult<std::size_t> read_file_at(int descriptor, void* buffer, std::size_t size,
                                       std::uint64_t offset) override {
    ++index_reads;
    return HostCalls::read_file_at(descriptor, buffer, size, offset);
  }
  std::string watched;
  int reads = 0;
  int index_reads = 0;  // reads of the index file, of any size
  bool other_device = false;
};

class NameIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nameindex.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    directory_ = root_ / "zips";
    fs::create_directory(directory_);
    descriptor_ = ::memfd_create("name-index-test", MFD_CLOEXEC);
    ASSERT_GE(descriptor_, 0);
    index_.emplace(descriptor_, calls_);
    calls_.watched = directory_.string();
  }
  void TearDown() override {
    ::close(descriptor_);
    fs::remove_all(root_);
  }

  static std::string image_of(int descriptor) {
    struct stat status {};
    ::fstat(descriptor, &status);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    EXPECT_EQ(::pread(descriptor, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
  }
  void set_image(const std::string& bytes) {
    ASSERT_EQ(::ftruncate(descriptor_, 0), 0);
    ASSERT_EQ(::pwrite(descriptor_, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }
  void make(const std::vector<std::string>& names) {
    for (const std::string& name : names) testing::write_file(directory_ / name, "PK");
  }
  // The directory read and its table recorded, as DIR's listing does it.
  void list() {
    const HostDosPaths paths(calls_, &*index_);
    std::vector<std::string> components;
    for (const auto& part : directory_.relative_path()) components.push_back(part.string());
    ASSERT_FALSE(std::holds_alternative<DosError>(paths.list(components)));
  }
  IndexLookup look_up(std::string_view component) const {
    return index_->look_up(directory_.string(), component);
  }
  // A lookup through the paths, as the archiver makes it: the host name, or "" for none.
  std::string resolve(std::string_view component) {
    const HostDosPaths paths(calls_, &*index_);
    const auto found = paths.resolve((directory_ / std::string(component)).string());
    if (std::holds_alternative<DosError>(found)) return "error";
    return std::get<HostResolution>(found).host_name.value_or("");
  }

  fs::path root_;
  fs::path directory_;
  CountingCalls calls_;
  int descriptor_ = -1;
  std::optional<NameIndex> index_;
};

TEST_F(NameIndexTest, AnswersAsFindEntryDoesWithoutReadingTheDirectory) {
  const std::vector<std::string> names = {"A00001.ZIP", "a00002.zip", "my long archive 00003.zip",
                                          "readme.txt", "README.TXT", "Mixed.Zip",
                                          "x.zip",      "X.ZIP.zip",  ".hidden.zip"};
  make(names);
  std::this_thread::sleep_for(settle);
  list();
  const int reads_after_listing = calls_.reads;

  std::vector<std::string> host_names = names;
  std::sort(host_names.begin(), host_names.end());
  const std::vector<std::string> dos_names = dos_names_for(host_names);
  std::vector<std::string> components = {"a00001.zip", "A00002.ZIP", "README.TXT",
                                         "readme.txt", "MIXED.ZIP",  "X.ZIP",
                                         "x.zip.zip",  "NOSUCH.ZIP", "my long archive 00003.zip"};
  components.insert(components.end(), dos_names.begin(), dos_names.end());
  for (const std::string& component : components) {
    const auto expected = find_entry(host_names, dos_names, component);
    const IndexLookup found = look_up(component);
    if (expected) {
      EXPECT_EQ(found.answer, IndexAnswer::found) << component;
      EXPECT_EQ(found.host_name, host_names[*expected]) << component;
    } else {
      EXPECT_EQ(found.answer, IndexAnswer::absent) << component;
    }
  }
  EXPECT_EQ(calls_.reads, reads_after_listing);
}

TEST_F(NameIndexTest, ATableThatMayBeStaleIsRefused) {
  make({"A.ZIP", "B.ZIP"});
  // Made at once after the directory changed: its times are too young to prove anything.
  list();
  EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::unknown) << "racy times";

  std::this_thread::sleep_for(settle);
  list();
  ASSERT_EQ(look_up("A.ZIP").answer, IndexAnswer::found);
  calls_.other_device = true;
  EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::unknown) << "another device";
  calls_.other_device = false;

  make({"C.ZIP"});
  EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::unknown) << "changed times";

  // Another directory put in its place under the same name: another inode.
  std::this_thread::sleep_for(settle);
  list();
  ASSERT_EQ(look_up("A.ZIP").answer, IndexAnswer::found);
  fs::rename(directory_, root_ / "old");
  fs::create_directory(directory_);
  fs::rename(root_ / "old" / "A.ZIP", directory_ / "A.ZIP");
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::unknown) << "another inode";
}

TEST_F(NameIndexTest, ADamagedIndexNeverGivesAWrongAnswer) {
  make({"A.ZIP", "B.ZIP", "b.zip", "my long archive.zip"});
  std::this_thread::sleep_for(settle);
  list();
  const std::string image = image_of(descriptor_);
  const std::vector<std::string> components = {"A.ZIP", "b.zip", "B.ZIP", "MY LONG ARCHIVE.ZIP",
                                               "C.ZIP"};
  std::vector<IndexLookup> truth;
  for (const std::string& component : components) truth.push_back(look_up(component));
  ASSERT_EQ(truth[0].answer, IndexAnswer::found);

  // Every byte changed in turn, and every length cut short: each lookup is refused or
  // answered exactly as from the sound index.
  for (std::size_t at = 0; at < image.size(); ++at) {
    for (const int flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = image;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      set_image(damaged);
      for (std::size_t index = 0; index < components.size(); ++index) {
        const IndexLookup found = look_up(components[index]);
        if (found.answer == IndexAnswer::unknown) continue;
        EXPECT_EQ(found.answer, truth[index].answer) << "byte " << at << " " << components[index];
        EXPECT_EQ(found.host_name, truth[index].host_name) << "byte " << at;
      }
    }
  }
  for (std::size_t size = 0; size < image.size(); ++size) {
    set_image(image.substr(0, size));
    EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::unknown) << "cut to " << size;
  }
  set_image(image + std::string(8, '\0'));
  EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::unknown) << "grown";
  set_image(image);
  EXPECT_EQ(look_up("A.ZIP").answer, IndexAnswer::found);
}

TEST_F(NameIndexTest, ATablesDataIsReadOnceWhileItsHeaderStaysTheSame) {
  std::vector<std::string> names;
  for (int number = 0; number < 2000; ++number)
    names.push_back("A" + std::to_string(number) + ".ZIP");
  make(names);
  std::this_thread::sleep_for(settle);
  list();
  ASSERT_EQ(look_up("A7.ZIP").answer, IndexAnswer::found);
  // From now on only the index's headers are read: one read per lookup, whatever the
  // table's size and wherever in it the name lies.
  const int before = calls_.index_reads;
  for (const std::string_view name : {"A1999.ZIP", "A0.ZIP", "a1000.zip", "NONE.ZIP"})
    EXPECT_NE(look_up(name).answer, IndexAnswer::unknown) << name;
  EXPECT_EQ(calls_.index_reads - before, 4);
  // A new table of the directory has a new header: its data is read afresh.
  make({"LATE.ZIP"});
  std::this_thread::sleep_for(settle);
  list();
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(look_up("LATE.ZIP").answer, IndexAnswer::found);
}

TEST_F(NameIndexTest, AChangeDuringTheRunCostsOneMoreReadNotOnePerLookup) {
  make({"A.ZIP"});
  std::this_thread::sleep_for(settle);
  list();
  // An archive added after the listing, as another program might: found at once.
  make({"late archive.zip"});
  int reads = calls_.reads;
  EXPECT_EQ(resolve("late archive.zip"), "late archive.zip");
  EXPECT_GT(calls_.reads, reads);
  // The table kept by that read is trusted once the change is old enough; until then the
  // directory is read for each lookup.
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(resolve("A.ZIP"), "A.ZIP");
  reads = calls_.reads;
  const std::vector<std::string> host_names = {"A.ZIP", "late archive.zip"};
  const std::string alias = dos_names_for(host_names)[1];
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(resolve("A.ZIP"), "A.ZIP");
    EXPECT_EQ(resolve(alias), "late archive.zip");
    EXPECT_EQ(resolve("GONE.ZIP"), "");
  }
  EXPECT_EQ(calls_.reads, reads);
  // A removed entry is not found through the table that still named it.
  fs::remove(directory_ / "A.ZIP");
  EXPECT_EQ(resolve("A.ZIP"), "");
}

TEST(NameIndexEnvironment, OnlyTheRunsOwnAnonymousFileIsTaken) {
  HostCalls& calls = host_calls();
  const fs::path file = fs::temp_directory_path() / "name-index-not-ours";
  testing::write_file(file, "QMNAMEIX");
  const int regular = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(regular, 0);
  const int other_memfd = ::memfd_create("something-else", 0);
  for (const std::string& value :
       {std::to_string(regular), std::to_string(other_memfd), std::string("0"), std::string("x3"),
        std::string("-1"), std::string("99999999999"), std::string("")}) {
    ::setenv(name_index_variable, value.c_str(), 1);
    EXPECT_FALSE(NameIndex::from_environment(calls)) << value;
  }
  ::unsetenv(name_index_variable);
  EXPECT_FALSE(NameIndex::from_environment(calls));

  std::optional<NameIndex> started = NameIndex::start_for_run(calls);
  ASSERT_TRUE(started);
  EXPECT_EQ(std::getenv(name_index_variable), std::to_string(started->descriptor()));
  const std::optional<NameIndex> found = NameIndex::from_environment(calls);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->descriptor(), started->descriptor());
  ::unsetenv(name_index_variable);
  ::close(started->descriptor());
  ::close(regular);
  ::close(other_memfd);
  fs::remove(file);
}

}  // namespace
}  // namespace quillmark::platform
