#include "common/base/number.h"

#include <limits>

#include "common/base/ascii.h"

namespace tolvenar {

DecimalValue ReadNumber(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  size_t digits = 0;
  int64_t whole = 0;
  for (; pos < text.size() && IsAsciiDigit(text[pos]); ++pos, ++digits) {
    // Past the limit the value is saturated; the digits are still read.
    if (whole <= DecimalValue::kLimit) whole = whole * 10 + (text[pos] - '0');
  }

  // The fraction is compared with one half digit by digit: its first digit
  // against 5, then whether any other digit is nonzero.
  using Rest = DecimalValue::Rest;
  Rest rest = Rest::kNone;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    char first = 0;
    bool more = false;
    for (; pos < text.size() && IsAsciiDigit(text[pos]); ++pos, ++digits) {
      if (first == 0) {
        first = text[pos];
      } else {
        more |= text[pos] != '0';
      }
    }
    if (first > '5' || (first == '5' && more)) {
      rest = Rest::kAboveHalf;
    } else if (first == '5') {
      rest = Rest::kHalf;
    } else if (first > '0' || more) {
      rest = Rest::kBelowHalf;
    }
  }
  if (digits == 0) return DecimalValue();
  if (!negative) return DecimalValue(whole, rest);

  // -(w + r) is -(w + 1) + (1 - r): the rest mirrors around one half.
  switch (rest) {
    case Rest::kNone:
      return DecimalValue(-whole, Rest::kNone);
    case Rest::kBelowHalf:
      return DecimalValue(-whole - 1, Rest::kAboveHalf);
    case Rest::kHalf:
      return DecimalValue(-whole - 1, Rest::kHalf);
    case Rest::kAboveHalf:
      return DecimalValue(-whole - 1, Rest::kBelowHalf);
  }
  return DecimalValue();
}

int16_t RoundHalfEven(DecimalValue value) {
  int64_t rounded = value.Floor();
  switch (value.rest()) {
    case DecimalValue::Rest::kNone:
    case DecimalValue::Rest::kBelowHalf:
      break;
    case DecimalValue::Rest::kHalf:
      rounded += rounded % 2 != 0;
      break;
    case DecimalValue::Rest::kAboveHalf:
      ++rounded;
      break;
  }
  constexpr int64_t kMax = std::numeric_limits<int16_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(rounded > kMax ? kMax : rounded < kMin ? kMin : rounded);
}

}  // namespace tolvenar
