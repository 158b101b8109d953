// How numbers are written: seven significant digits, rounded on the eighth, in plain or
// exponent form, with a sign position.
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/expect_failure.h"

namespace quillmark::services {
namespace {

TEST(NumberText, Table) {
  struct Case {
    float value;
    const char* written;
  };
  const std::vector<Case> cases = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {7.0f, " 7"},
      {42.0f, " 42"},
      {9'999'999.0f, " 9999999"},
      {10'000'000.0f, " 1E+07"},
      {12'345'678.0f, " 1.234568E+07"},
      {16'777'216.0f, " 1.677722E+07"},
      {1'234'568.5f, " 1234569"},  // half rounds up, not to even
      {0.5f, " .5"},
      {-3.0f, "-3"},
      {-0.25f, "-.25"},
      {-12'345'678.0f, "-1.234568E+07"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.1f, " .1"},
      {123.456f, " 123.456"},
      {1e-7f, " .0000001"},
      {1.5e-7f, " 1.5E-07"},
      {1e-8f, " 1E-08"},  // 9.99999994E-09 as a float: the carry runs through all seven digits
      {100.0f, " 100"},
      {1e20f, " 1E+20"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(number_digits(c.value), c.written);
    EXPECT_EQ(number_text(c.value), c.written);
  }
}

TEST(NumberText, CountersStayExactUpToSevenDigits) {
  for (float value = 9'999'000.0f; value <= 9'999'999.0f; value += 1.0f) {
    ASSERT_EQ(number_digits(value), " " + std::to_string(static_cast<int>(value)));
  }
}

TEST(NumberText, AValueThatIsNotANumberFails) {
  EXPECT_EQ(testing::failure_of([] { number_text(std::numeric_limits<float>::infinity()); }),
            "Illegal function call");
  EXPECT_EQ(testing::failure_of([] { number_text(std::numeric_limits<float>::quiet_NaN()); }),
            "Illegal function call");
}

}  // namespace
}  // namespace quillmark::services
