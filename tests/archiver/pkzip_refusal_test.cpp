// What the archiver refuses, run as the main program runs it: one line on standard output,
// a non-zero exit status, and the file exactly as it was. And what it keeps: links, owner,
// permissions.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pkzip_fixtures/pkzip_archives.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace {

using pkzip_test::Bytes;

/// A file or directory whose state must survive a refused run.
class Target {
 public:
  explicit Target(std::filesystem::path path) : path_(std::move(path)) {
    exists_ = std::filesystem::exists(path_);
    if (exists_ && std::filesystem::is_regular_file(path_)) {
      bytes_ = pkzip_test::read_file(path_);
      pkzip_test::set_old_times(path_);
    }
    if (exists_) status_ = pkzip_test::status_of(path_);
  }

  void expect_unchanged() const {
    ASSERT_EQ(std::filesystem::exists(path_), exists_) << path_;
    if (!exists_) return;
    const struct stat now = pkzip_test::status_of(path_);
    EXPECT_TRUE(pkzip_test::same_time(now.st_mtim, status_.st_mtim));
    EXPECT_EQ(now.st_mode, status_.st_mode);
    if (S_ISREG(now.st_mode)) {
      EXPECT_EQ(pkzip_test::read_file(path_), bytes_);
    }
  }

 private:
  std::filesystem::path path_;
  bool exists_ = false;
  Bytes bytes_;
  struct stat status_ {};
};

void expect_one_line(const pkzip_test::ProcessResult& run) {
  EXPECT_NE(run.exit_status, 0);
  ASSERT_FALSE(run.output.empty());
  EXPECT_EQ(run.output.back(), '\n');
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
}

std::filesystem::path copy_fixture(const std::string& name, const std::filesystem::path& to) {
  std::filesystem::copy_file(pkzip_test::archive_fixture(name), to);
  return to;
}

struct RefusalCase {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path& directory)> make_target;
  std::vector<std::string> arguments;  // "%" stands for the target's name
  Bytes comment;
  const char* expected_words;
};

const Bytes plain_comment = pkzip_test::bytes_of("a new comment\r\n");

std::vector<RefusalCase> refusal_cases() {
  auto archive = [](const std::filesystem::path& directory) {
    return copy_fixture("zip_plain", directory / "a.zip");
  };
  auto bent_archive = [](std::function<void(Bytes&)> bend) {
    return [bend](const std::filesystem::path& directory) {
      const std::filesystem::path path = copy_fixture("zip_plain", directory / "a.zip");
      Bytes bytes = pkzip_test::read_file(path);
      bend(bytes);
      pkzip_test::write_file(path, bytes);
      return path;
    };
  };
  Bytes longest_plus_one(65536, 'x');
  return {
      {"text file named like an archive",
       [](const std::filesystem::path& directory) {
         pkzip_test::write_file(directory / "a.zip", pkzip_test::bytes_of("just text\r\n"));
         return directory / "a.zip";
       },
       {"-k", "-z", "%"},
       plain_comment,
       "is not a ZIP archive"},
      {"directory named like an archive",
       [](const std::filesystem::path& directory) {
         std::filesystem::create_directory(directory / "a.zip");
         return directory / "a.zip";
       },
       {"-k", "-z", "%"},
       plain_comment,
       "is a directory"},
      {"central directory overwritten",
       bent_archive([](Bytes& bytes) {
         const std::size_t end = bytes.size() - 22;
         const std::size_t offset = bytes[end + 16] | bytes[end + 17] << 8 | bytes[end + 18] << 16;
         bytes[offset] = 'X';
       }),
       {"-k", "-z", "%"},
       plain_comment,
       "is a damaged ZIP archive"},
      {"cut in half",
       bent_archive([](Bytes& bytes) { bytes.resize(bytes.size() / 2); }),
       {"-k", "-z", "%"},
       plain_comment,
       "is not a ZIP archive"},
      {"last piece of a split archive",
       [](const std::filesystem::path& directory) {
         pkzip_test::make_source_tree(directory / "tree");
         pkzip_test::run_or_throw(
             {"zip", "-q", "-r", "-s", "64k", (directory / "split.zip").string(), "data"},
             {{}, directory / "tree", {}});
         return directory / "split.zip";
       },
       {"-k", "-z", "%"},
       plain_comment,
       "spanning several disks"},
      {"comment of 65536 bytes",
       archive,
       {"-k", "-z", "%"},
       longest_plus_one,
       "longer than 65535 bytes"},
      {"comment holding the end-record signature",
       archive,
       {"-k", "-z", "%"},
       pkzip_test::bytes_of("fine so far PK\x05\x06 then not"),
       "PK\\5\\6"},
      {"missing archive",
       [](const std::filesystem::path& directory) { return directory / "no.zip"; },
       {"-k", "-z", "%"},
       plain_comment,
       "was not found"},
      {"path through a file",
       archive,
       {"-k", "-z", "%\\INSIDE.ZIP"},
       plain_comment,
       "was not found"},
      {"unsupported option",
       archive,
       {"-k", "-z", "-r", "%"},
       plain_comment,
       "-r is not supported"},
      {"no -z", archive, {"-k", "%"}, plain_comment, "only -z"},
      // The rest of the arguments is one name, "a.zip a.zip", which is not there.
      {"two words", archive, {"-k", "-z", "%", "%"}, plain_comment, "was not found"},
      {"no archive", archive, {"-k", "-z"}, plain_comment, "no archive named"},
  };
}

TEST(ArchiverRefusals, LeaveTheFileUnchangedAndSayWhyInOneLine) {
  for (const RefusalCase& test_case : refusal_cases()) {
    SCOPED_TRACE(test_case.name);
    const pkzip_test::TemporaryDirectory directory;
    const std::filesystem::path path = test_case.make_target(directory.path());
    const Target target(path);
    std::vector<std::string> arguments;
    for (std::string argument : test_case.arguments) {
      if (const std::size_t mark = argument.find('%'); mark != std::string::npos) {
        argument.replace(mark, 1, path.filename().string());
      }
      arguments.push_back(argument);
    }
    const auto run = pkzip_test::run_pkzip(arguments, test_case.comment, directory.path());
    expect_one_line(run);
    EXPECT_NE(run.output.find(test_case.expected_words), std::string::npos) << run.output;
    target.expect_unchanged();
  }
}

TEST(ArchiverRefusals, AFifoNamedLikeAnArchiveIsNeverOpenedForWriting) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path fifo = directory / "a.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // A reader that has seen no writer yet: once one has come and gone, poll says POLLHUP.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto run = pkzip_test::run_pkzip({"-k", "-z", "A.ZIP"}, plain_comment, directory.path());
  expect_one_line(run);
  EXPECT_NE(run.output.find("is not a regular file"), std::string::npos) << run.output;
  pollfd watched{reader, POLLIN, 0};
  EXPECT_EQ(::poll(&watched, 1, 0), 0) << "the archiver opened the FIFO for writing";
  ::close(reader);
}

TEST(ArchiverRefusals, ReadOnlyArchive) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path path = copy_fixture("zip_plain", directory / "a.zip");
  ::chmod(path.c_str(), 0444);
  const Target target(path);
  std::function<void()> as_other_user;
  if (::geteuid() == 0) {
    // Permission bits do not stop root, so the archiver runs as an unprivileged user.
    if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "running as root and no user nobody";
    ::chmod(directory.path().c_str(), 0755);
    as_other_user = [] {
      const struct passwd* nobody = ::getpwnam("nobody");
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(125);
    };
  }
  const auto run = pkzip_test::run_process({pkzip_test::pkzip_program(), "-k", "-z", "A.ZIP"},
                                           {plain_comment, directory.path(), as_other_user});
  ASSERT_NE(run.exit_status, 125) << "could not become the user nobody";
  expect_one_line(run);
  EXPECT_NE(run.output.find("may not be written"), std::string::npos) << run.output;
  target.expect_unchanged();
}

TEST(ArchiverRefusals, FileSizeLimitStopsAGrowingCommentBeforeAnyChange) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path path = copy_fixture("zip_with_comment", directory / "a.zip");
  const Target target(path);
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
  const auto run = pkzip_test::run_process({pkzip_test::pkzip_program(), "-k", "-z", "A.ZIP"},
                                           {Bytes(2000, 'g'), directory.path(), [size] {
                                              const struct rlimit limit { size + 100, size + 100 };
                                              ::setrlimit(RLIMIT_FSIZE, &limit);
                                            }});
  expect_one_line(run);
  EXPECT_NE(run.output.find("File too large"), std::string::npos) << run.output;
  target.expect_unchanged();
}

TEST(ArchiverLinks, LinksOwnerAndPermissionsStayAsTheyWere) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path archive = copy_fixture("zip_plain", directory / "a.zip");
  ::chmod(archive.c_str(), 0640);
  std::filesystem::create_hard_link(archive, directory / "hard.zip");
  std::filesystem::create_symlink("a.zip", directory / "soft.zip");
  const struct stat before = pkzip_test::status_of(archive);

  struct Step {
    const char* name;
    const char* dos_name;
    Bytes comment;
  };
  for (const Step& step :
       {Step{"through the symbolic link", "SOFT.ZIP", pkzip_test::bytes_of("one")},
        Step{"through the hard link", "HARD.ZIP", pkzip_test::bytes_of("two")}}) {
    SCOPED_TRACE(step.name);
    const auto run =
        pkzip_test::run_pkzip({"-k", "-z", step.dos_name}, step.comment, directory.path());
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "soft.zip"));
    EXPECT_EQ(std::filesystem::read_symlink(directory / "soft.zip"), "a.zip");
    const struct stat after = pkzip_test::status_of(archive);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(pkzip_test::status_of(directory / "hard.zip").st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    const auto python = pkzip_test::run_python(
        pkzip_test::python_check_script, {archive.string(), pkzip_test::hex_of(step.comment)});
    EXPECT_EQ(python.exit_status, 0) << python.output;
  }
}

TEST(ArchiverTimes, WithoutKeepTheArchiveTakesTheTimeOfTheChange) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path archive = copy_fixture("zip_plain", directory / "a.zip");
  pkzip_test::set_old_times(archive);
  const auto started = std::chrono::system_clock::now();
  const auto run = pkzip_test::run_pkzip({"-z", "A.ZIP"}, plain_comment, directory.path());
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const auto started_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
  EXPECT_GE(pkzip_test::status_of(archive).st_mtim.tv_sec, started_seconds - 1);
}

}  // namespace
