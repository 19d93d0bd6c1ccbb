#pragma once
// The programs' one rule for reading a number from text, done in whole
// numbers: a number is held as its whole part rounded down and where the rest
// lies against one half, which is all that comparing, adding whole numbers and
// rounding half to even need.

#include <compare>
#include <cstdint>
#include <string_view>

namespace tolvenar {

/// A decimal number read from text.
class DecimalValue {
 public:
  /// Where the part of the value above its whole part rounded down lies.
  enum class Rest : uint8_t { kNone, kBelowHalf, kHalf, kAboveHalf };

  /// Whole parts are saturated at this size, far outside every range in use.
  static constexpr int64_t kLimit = 1'000'000'000'000'000;

  constexpr DecimalValue() = default;
  /// The value floor + rest; floor is saturated to the range -kLimit to kLimit.
  constexpr DecimalValue(int64_t floor, Rest rest)
      : floor_(floor > kLimit    ? kLimit
               : floor < -kLimit ? -kLimit
                                 : floor),
        rest_(rest) {}

  /// The greatest whole number not above the value.
  constexpr int64_t Floor() const { return floor_; }
  /// Where the value lies between Floor() and Floor() + 1.
  constexpr Rest rest() const { return rest_; }
  /// True when the value is a whole number.
  constexpr bool IsWhole() const { return rest_ == Rest::kNone; }
  /// The value plus a whole number.
  constexpr DecimalValue Plus(int32_t n) const { return DecimalValue(floor_ + n, rest_); }

  /// Exact comparison with a whole number.
  constexpr bool operator==(int64_t n) const { return IsWhole() && floor_ == n; }
  constexpr std::strong_ordering operator<=>(int64_t n) const {
    if (floor_ != n) return floor_ <=> n;
    return IsWhole() ? std::strong_ordering::equal : std::strong_ordering::greater;
  }
  constexpr bool operator==(const DecimalValue&) const = default;

 private:
  int64_t floor_ = 0;
  Rest rest_ = Rest::kNone;
};

/// Reads the leading decimal number of a text: leading blanks skipped, then an
/// optional sign, digits, an optional decimal point and fraction; 0 when the
/// text has no such part. Any number of digits is read without overflow.
DecimalValue ReadNumber(std::string_view text);

/// Rounds to the nearest whole number, an exact half to the even neighbour,
/// saturated to the 16-bit range.
int16_t RoundHalfEven(DecimalValue value);

}  // namespace tolvenar
