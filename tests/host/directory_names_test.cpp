// A directory's names as the host lists them: every entry but "." and "..", each name
// whole, however many there are and whatever bytes they hold, from one block of names.
#include "host/directory_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "support/test_interpreter.h"

namespace quillmark::platform {
namespace {

TEST(DirectoryNames, TheHostListsEveryEntryWhole) {
  testing::ScratchDirectory directory;
  std::vector<std::string> made = {"a",       "B.ZIP", "my long archive name.zip", "caf\xC3\xA9",
                                   ".hidden", "x y",   std::string(255, 'n')};
  for (int index = 0; index < 3000; ++index) made.push_back("entry " + std::to_string(index));
  for (const std::string& name : made) directory.write_file(name, "");

  const HostResult<DirectoryNames> listed = host_calls().list_directory(directory.path().c_str());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), made.size());
  std::vector<std::string> names(listed->begin(), listed->end());
  for (std::size_t index = 0; index < listed->size(); ++index)
    EXPECT_EQ(names[index], (*listed)[index]);
  std::sort(names.begin(), names.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(names, made);

  EXPECT_EQ(host_calls().list_directory(directory.file("missing").c_str()).error().error, ENOENT);
}

}  // namespace
}  // namespace quillmark::platform
