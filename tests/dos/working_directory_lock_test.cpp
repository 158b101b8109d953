// The working directory's lock: a second taker is refused while the first holds it.
#include "dos/working_directory_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace quillmark::platform
