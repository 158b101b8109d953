// The text operations, case by case.
#include "core/text_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_failure.h"

namespace quillmark::services {
namespace {

using testing::failure_of;

TEST(TextOperations, UpperCaseTouchesOnlyAToZ) {
  EXPECT_EQ(upper_case(Text("c:\\zips\\a_b-1.zip")), "C:\\ZIPS\\A_B-1.ZIP");
  EXPECT_EQ(upper_case(Text("\x84\x94\x81 {az}`")), "\x84\x94\x81 {AZ}`");
  EXPECT_EQ(upper_case(Text()), "");
}

TEST(TextOperations, TrimmingRemovesBlanksOnlyNotTabs) {
  struct Case {
    std::string text, leading, trailing;
  };
  const std::vector<Case> cases = {
      {"  a b  ", "a b  ", "  a b"},
      {"\t a \t", "\t a \t", "\t a \t"},
      {"    ", "", ""},
      {"", "", ""},
      {"x", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text '" + c.text + "'");
    EXPECT_EQ(trim_leading(Text(c.text)), c.leading);
    EXPECT_EQ(trim_trailing(Text(c.text)), c.trailing);
  }
}

TEST(TextOperations, LeftAndRightPartsCountFromTheirEnd) {
  struct Case {
    int count;
    std::string left, right;
  };
  const Text text("ABCDEF");
  const std::vector<Case> cases = {
      {0, "", ""},
      {1, "A", "F"},
      {3, "ABC", "DEF"},
      {6, "ABCDEF", "ABCDEF"},
      {40000, "ABCDEF", "ABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    EXPECT_EQ(left_part(text, c.count), c.left);
    EXPECT_EQ(right_part(text, c.count), c.right);
  }
  EXPECT_EQ(failure_of([&] { left_part(text, -1); }), "Illegal function call");
  EXPECT_EQ(failure_of([&] { right_part(Text(), -1); }), "Illegal function call");
}

TEST(TextOperations, SameTextComparesLengthAndBytesWithCase) {
  EXPECT_EQ(same_text(Text("ZIP"), Text("ZIP")), flag_true);
  EXPECT_EQ(same_text(Text(), Text()), flag_true);
  EXPECT_EQ(same_text(Text("ZIP"), Text("zip")), flag_false);
  EXPECT_EQ(same_text(Text("ZIP"), Text("ZIP ")), flag_false);
  EXPECT_EQ(same_text(Text(std::string("A\0B", 3)), Text(std::string("A\0C", 3))), flag_false);
}

TEST(TextOperations, JoinTextUpToTheLengthLimit) {
  TextStore roomy_store(1'000'000);
  TextStoreInstallation installation(roomy_store);
  EXPECT_EQ(join_text(Text("C:\\ZIPS\\"), Text("*.ZIP")), "C:\\ZIPS\\*.ZIP");
  EXPECT_EQ(join_text(Text(), Text()), "");
  const Text half(std::string(text_length_limit / 2, 'a'));
  EXPECT_EQ(join_text(half, join_text(half, Text("b"))).length(), text_length_limit);
  EXPECT_EQ(failure_of([&] { join_text(join_text(half, half), Text("bc")); }),
            "Illegal function call");
}

TEST(TextOperations, FailuresNameTheCallersSite) {
  std::source_location site;
  auto fail = [&] { site = std::source_location::current(), (void)left_part(Text("A"), -2); };
  const std::string address = testing::failure_address_of(fail);
  EXPECT_EQ(address, testing::address_of(site));
}

}  // namespace
}  // namespace quillmark::services
