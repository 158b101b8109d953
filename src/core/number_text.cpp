// Number formatting: seven significant digits, rounded on the eighth.
#include "core/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/failure.h"

namespace quillmark {
namespace {

constexpr int significant_digits = 7;

/// A value as a digit string without trailing zeros and the power of ten of its first
/// digit: 12.5 is {"125", 1}.
struct Digits {
  std::string digits;
  int first_power = 0;
};

Digits rounded_digits(float magnitude) {
  // Far more digits than a float holds, so the printed expansion is exact and the eighth
  // digit is the true one, not one that printing already rounded.
  char expansion[160];
  std::snprintf(expansion, sizeof expansion, "%.120e", static_cast<double>(magnitude));
  std::string_view text(expansion);
  std::size_t exponent_mark = text.find('e');
  Digits result;
  result.first_power = std::atoi(expansion + exponent_mark + 1);
  std::string all;
  for (char character : text.substr(0, exponent_mark)) {
    if (character != '.') all += character;
  }
  result.digits = all.substr(0, significant_digits);
  if (all[significant_digits] >= '5') {
    int position = significant_digits - 1;
    while (position >= 0 && result.digits[static_cast<std::size_t>(position)] == '9') {
      result.digits[static_cast<std::size_t>(position)] = '0';
      --position;
    }
    if (position < 0) {
      result.digits.insert(result.digits.begin(), '1');
      ++result.first_power;
    } else {
      ++result.digits[static_cast<std::size_t>(position)];
    }
  }
  std::size_t last = result.digits.find_last_not_of('0');
  result.digits.erase(last + 1);
  return result;
}

std::string plain_form(const std::string& digits, int last_power) {
  int length = static_cast<int>(digits.size());
  if (last_power >= 0) return digits + std::string(static_cast<std::size_t>(last_power), '0');
  int whole_digits = length + last_power;
  if (whole_digits > 0) {
    auto split = static_cast<std::size_t>(whole_digits);
    return digits.substr(0, split) + "." + digits.substr(split);
  }
  return "." + std::string(static_cast<std::size_t>(-whole_digits), '0') + digits;
}

std::string exponent_form(const std::string& digits, int first_power) {
  std::string result(1, digits[0]);
  if (digits.size() > 1) result += "." + digits.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", first_power < 0 ? '-' : '+',
                std::abs(first_power));
  return result + exponent;
}

}  // namespace

std::string number_digits(float value, std::source_location site) {
  if (!std::isfinite(value)) fatal_error(Failure::illegal_function_call, site);
  if (value == 0.0f) return " 0";
  std::string sign = value < 0.0f ? "-" : " ";
  // A whole number of at most seven digits, such as a count, is its digits: no rounding
  // can change it, and the exact expansion below costs far more than a count is worth.
  const float magnitude = std::fabs(value);
  if (magnitude < 1e7f && magnitude == std::floor(magnitude))
    return sign + std::to_string(static_cast<long>(magnitude));
  Digits rounded = rounded_digits(magnitude);
  int count = static_cast<int>(rounded.digits.size());
  int last_power = rounded.first_power - (count - 1);
  bool plain = last_power >= -7 && last_power <= 7 && count + last_power <= 7;
  return sign + (plain ? plain_form(rounded.digits, last_power)
                       : exponent_form(rounded.digits, rounded.first_power));
}

Text number_text(float value, std::source_location site) {
  return Text(number_digits(value, site), site);
}

}  // namespace quillmark
