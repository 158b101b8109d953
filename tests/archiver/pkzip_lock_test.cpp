// Two archivers on one archive: the second waits for the first's lock and then makes its
// own change on what the first left; a lock that is not let go in time is a refusal that
// leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <string>

#include "archiver/comment_replacer.h"
#include "host/owned_descriptor.h"
#include "pkzip_fixtures/pkzip_archives.h"
#include "pkzip_fixtures/pkzip_test_tools.h"

namespace {

using pkzip_test::Bytes;

using pkzip_test::with_comment;

TEST(ArchiverLock, ASecondArchiverWaitsForTheFirstToFinish) {
  if (!pkzip_test::have_program("unzip")) GTEST_SKIP() << "unzip is not installed";
  struct Case {
    const char* name;
    std::size_t old_length;
    std::size_t first_length;
    const char* first_stops_after;  // the first archiver is held there, lock in hand
  };
  const Case cases[] = {
      {"held between its reservation and its write", 10, 5000, "fallocate"},
      {"held between its write and its truncation", 5000, 10, "pwrite"},
      {"held before it has read anything", 100, 200, "flock"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const pkzip_test::TemporaryDirectory directory;
    const std::filesystem::path archive = directory / "a.zip";
    std::filesystem::copy_file(pkzip_test::archive_fixture("zip_plain"), archive);
    Bytes prefix = pkzip_test::read_file(archive);
    prefix.resize(prefix.size() - 2);  // the plain archive has no comment
    pkzip_test::write_file(archive, with_comment(prefix, Bytes(test_case.old_length, 'o')));

    pkzip_test::StartedProcess first(
        {QUILLMARK_STOPPING_PKZIP, "-k", "-z", "A.ZIP"}, Bytes(test_case.first_length, '1'),
        directory.path(),
        {std::string("QUILLMARK_TEST_STOP_AFTER=") + test_case.first_stops_after});
    ASSERT_TRUE(first.wait_until_stopped()) << first.wait().output;
    // The second stops itself whenever it finds the lock held: it must find it so while the
    // first is held, and again after trying once more, having changed nothing meanwhile.
    const Bytes second_comment(777, '2');
    pkzip_test::StartedProcess second({QUILLMARK_STOPPING_PKZIP, "-k", "-z", "A.ZIP"},
                                      second_comment, directory.path(),
                                      {"QUILLMARK_TEST_STOP_AFTER=flock-busy"});
    ASSERT_TRUE(second.wait_until_stopped())
        << "the second never found the lock held: " << second.wait().output;
    const Bytes while_held = pkzip_test::read_file(archive);
    second.signal(SIGCONT);
    ASSERT_TRUE(second.wait_until_stopped())
        << "the second went on without the lock: " << second.wait().output;
    EXPECT_TRUE(pkzip_test::read_file(archive) == while_held);

    first.signal(SIGCONT);
    const auto first_result = first.wait();
    second.signal(SIGCONT);  // the lock is free now: its next attempt takes it
    const auto second_result = second.wait();
    EXPECT_EQ(first_result.exit_status, 0) << first_result.output;
    EXPECT_EQ(second_result.exit_status, 0) << second_result.output;
    EXPECT_TRUE(pkzip_test::read_file(archive) == with_comment(prefix, second_comment));
    const auto tested = pkzip_test::run_process({"unzip", "-tqq", archive.string()});
    EXPECT_EQ(tested.exit_status, 0) << tested.output;
  }
}

TEST(ArchiverLock, ALockNotLetGoInTimeIsARefusalThatChangesNothing) {
  const pkzip_test::TemporaryDirectory directory;
  const std::filesystem::path archive = directory / "a.zip";
  std::filesystem::copy_file(pkzip_test::archive_fixture("zip_with_comment"), archive);
  pkzip_test::set_old_times(archive);
  const Bytes before = pkzip_test::read_file(archive);
  const struct stat status_before = pkzip_test::status_of(archive);

  // Another program's lock, on an open file of its own.
  const quillmark::platform::OwnedDescriptor holder(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  using namespace quillmark::archiver;
  const Bytes comment = pkzip_test::bytes_of("a much longer comment than the old one\r\n");
  ReplaceRequest request = replacement_of(archive.string(), "A.ZIP", comment);
  request.lock_wait_ms = 100;
  const ReplaceOutcome refused = replace_comment(quillmark::platform::host_calls(), request);
  EXPECT_EQ(refused.status, ReplaceStatus::refused);
  EXPECT_EQ(refused.message, "A.ZIP is being changed by another program; it was left unchanged");
  EXPECT_TRUE(pkzip_test::read_file(archive) == before);
  EXPECT_TRUE(pkzip_test::same_time(pkzip_test::status_of(archive).st_mtim, status_before.st_mtim));

  ASSERT_EQ(::flock(holder.get(), LOCK_UN), 0);
  const ReplaceOutcome replaced = replace_comment(quillmark::platform::host_calls(), request);
  EXPECT_EQ(replaced.status, ReplaceStatus::replaced) << replaced.message;
}

}  // namespace
