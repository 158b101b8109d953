// The working directory's lock: a second taker is refused while the first holds it.
#include "dos/working_directory_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dos/redirection_temporaries.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;

TEST(WorkingDirectoryLock, OneHolderAtATime) {
  std::string pattern = (fs::temp_directory_path() / "lock.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(pattern);

  auto first = WorkingDirectoryLock::take();
  auto second = WorkingDirectoryLock::take();
  ASSERT_TRUE(first.ok());
  ASSERT_FALSE(second.ok());
  const std::string& message = second.error().message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_NE(message.find("another run is working in " + fs::canonical(pattern).string()),
            std::string::npos)
      << message;
  // Nothing is made in the directory for the lock.
  EXPECT_TRUE(fs::is_empty(pattern));

  first = WorkingDirectoryLock::Refusal{};  // the first lets go
  EXPECT_TRUE(WorkingDirectoryLock::take().ok());

  fs::current_path(before);
  fs::remove_all(pattern);
}

// A run killed while DIR wrote its listing left a temporary; the next run that takes the
// lock removes it, and a run turned away touches nothing.
TEST(WorkingDirectoryLock, TheHolderRemovesTemporariesOfProcessesGone) {
  std::string pattern = (fs::temp_directory_path() / "lock.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(pattern);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string first_stray = redirection_temporary_name(child, 1);
  const std::string second_stray = redirection_temporary_name(child, 2);
  std::ofstream(first_stray) << "half a listing";

  auto holder = WorkingDirectoryLock::take();
  ASSERT_TRUE(holder.ok());
  EXPECT_FALSE(fs::exists(first_stray));
  std::ofstream(second_stray) << "half a listing";
  EXPECT_FALSE(WorkingDirectoryLock::take().ok());
  EXPECT_TRUE(fs::exists(second_stray)) << "removed by a run that does not hold the lock";

  fs::current_path(before);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace quillmark::platform
