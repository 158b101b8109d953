// The text operations, case by case.
#include "core/text_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/expect_failure.h"

namespace quillmark::services {
namespace {

using testing::failure_of;

TEST(TextOperations, UpperCaseTouchesOnlyAToZ) {
  EXPECT_EQ(upper_case(Text("c:\\zips\\a_b-1.zip")), "C:\\ZIPS\\A_B-1.ZIP");
  // The backquote (60h) and the opening brace (7Bh) sit directly beside a (61h) and z (7Ah), so a
  // range check off by one at either end would change them. The bytes from 80h up must come
  // through unchanged.
  EXPECT_EQ(upper_case(Text("\x84\x94\x81 {az}`")), "\x84\x94\x81 {AZ}`");
  EXPECT_EQ(upper_case(Text()), "");
}

TEST(TextOperations, TrimmingRemovesBlanksOnlyNotTabs) {
  struct Case {
    std::string text, leading, trailing;
  };
  // In the tab row the outermost characters are tabs, so neither trim reaches the blanks inside
  // them.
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
  // A count past the end gives the whole text instead of failing: 40000 exceeds both the six
  // letters here and the 32767 bytes a text can hold.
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
  // A negative count is refused even when the text is empty.
  EXPECT_EQ(failure_of([&] { right_part(Text(), -1); }), "Illegal function call");
}

TEST(TextOperations, SameTextComparesLengthAndBytesWithCase) {
  EXPECT_EQ(same_text(Text("ZIP"), Text("ZIP")), flag_true);
  EXPECT_EQ(same_text(Text(), Text()), flag_true);
  EXPECT_EQ(same_text(Text("ZIP"), Text("zip")), flag_false);
  EXPECT_EQ(same_text(Text("ZIP"), Text("ZIP ")), flag_false);
  // The explicit length 3 keeps the zero byte and the letter after it; built from the bare
  // literals, both strings would end after A and compare equal.
  EXPECT_EQ(same_text(Text(std::string("A\0B", 3)), Text(std::string("A\0C", 3))), flag_false);
}

TEST(TextOperations, JoinTextUpToTheLengthLimit) {
  // Roomy enough that the joins below run into the length limit, not into lack of space.
  TextStore roomy_store(1'000'000);
  TextStoreInstallation installation(roomy_store);
  EXPECT_EQ(join_text(Text("C:\\ZIPS\\"), Text("*.ZIP")), "C:\\ZIPS\\*.ZIP");
  EXPECT_EQ(join_text(Text(), Text()), "");
  // The limit is odd, so two halves leave one byte free: 16383 + 16383 + 1 = 32767 is accepted,
  // while two more bytes make 32768 and the outer join fails.
  const Text half(std::string(text_length_limit / 2, 'a'));
  EXPECT_EQ(join_text(half, join_text(half, Text("b"))).length(), text_length_limit);
  EXPECT_EQ(failure_of([&] { join_text(join_text(half, half), Text("bc")); }),
            "Illegal function call");
}

// join_texts stands for a chain of join_text calls from the left: the same text, or the
// same failure at the same limits, and the same bytes left in use in the store.
TEST(TextOperations, JoinTextsMatchesTheChainOfJoins) {
  // The small stores sit at the edge: pieces and both steps need 60 + 30 + 60 = 150 bytes, so 149
  // is one short; pieces and first step need 90, so 89 is one short.
  struct Case {
    std::size_t store_bytes;
    std::size_t first, second, third;
    std::string outcome;  // the joined length, or the failure
  } cases[] = {
      // Pieces of 10, 20 and 30 bytes (60 in use); the steps make 30 and then 60 more.
      {150, 10, 20, 30, "60"},
      {149, 10, 20, 30, "Out of string space"},  // the second step, the first still held
      {89, 10, 20, 30, "Out of string space"},   // the first step
      {1'000'000, 16'383, 16'383, 1, "32767"},
      {1'000'000, 16'384, 16'383, 1, "Illegal function call"},  // the second step
      {1'000'000, 16'384, 16'384, 1, "Illegal function call"},  // the first step
  };
  for (const Case& c : cases) {
    TextStore store(c.store_bytes);
    TextStoreInstallation installation(store);
    // The pieces are charged to this case's store and outlive both joins, so either way of joining
    // starts with the same room.
    const Text first(std::string(c.first, 'a'));
    const Text second(std::string(c.second, 'b'));
    const Text third(std::string(c.third, 'c'));
    const std::string whole =
        std::string(c.first, 'a') + std::string(c.second, 'b') + std::string(c.third, 'c');
    // The joined length or the failure, and the bytes in use afterwards.
    auto outcome_of = [&](const std::function<Text()>& join) {
      std::string outcome;
      try {
        // The result lives only inside the try block, so its bytes are refunded before
        // used_bytes() is read for the returned pair.
        const Text joined = join();
        EXPECT_EQ(joined.view(), whole);
        outcome = std::to_string(joined.length());
      } catch (const ProgramEnding& ending) {
        outcome = failure_message(ending.failure);
      }
      return std::make_pair(outcome, store.used_bytes());
    };
    const auto chained = outcome_of([&] { return join_text(join_text(first, second), third); });
    const auto at_once = outcome_of([&] { return join_texts({first, second, third}); });
    const std::string label = std::to_string(c.store_bytes) + " " + std::to_string(c.first);
    EXPECT_EQ(chained.first, c.outcome) << label;
    EXPECT_EQ(at_once.first, c.outcome) << label;
    EXPECT_EQ(at_once.second, chained.second) << label;
    EXPECT_EQ(at_once.second, c.first + c.second + c.third) << "the steps are refunded";
  }
}

TEST(TextOperations, JoinTextsOfOneOrNoPiece) {
  TextStore store;
  TextStoreInstallation installation(store);
  EXPECT_EQ(join_texts({}), "");
  const Text piece("C:\\ZIPS\\");
  EXPECT_EQ(join_texts({piece}), "C:\\ZIPS\\");
  EXPECT_EQ(join_texts({Text("DIR "), piece, Text("*.ZIP")}), "DIR C:\\ZIPS\\*.ZIP");
}

TEST(TextOperations, FailuresNameTheCallersSite) {
  std::source_location site;
  // The comma keeps both expressions on one line, so the recorded site has the line number of the
  // failing call. The site is taken first because left_part throws on -2.
  auto fail = [&] { site = std::source_location::current(), (void)left_part(Text("A"), -2); };
  // This runs the lambda, which fills in the site; the comparison has to come after it.
  const std::string address = testing::failure_address_of(fail);
  EXPECT_EQ(address, testing::address_of(site));
}

}  // namespace
}  // namespace quillmark::services
