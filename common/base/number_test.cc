/*
 * Feeds texts to ReadNumber and checks the value read, its order against whole numbers and its
 * rounding by RoundHalfEven. Expected values are a whole part rounded down plus a rest, so a
 * negative fraction shows the next lower whole number and a mirrored rest.
 */
#include "common/base/number.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvenar {
namespace {

using Rest = DecimalValue::Rest;

// In "-.25/" the fraction is below half, and the sign turns 0 + .25 into -1 + .75, hence
// kAboveHalf; the slash ends the number. Fifty nines stop accumulating after sixteen digits, the
// first value past kLimit, and the constructor then clamps it.
TEST(NumberTest, ReadNumberTakesTheLeadingDecimalNumber) {
  struct Case {
    std::string text;
    DecimalValue value;
  } const cases[] = {
      {"", {0, Rest::kNone}},
      {"07", {7, Rest::kNone}},
      {" 7", {7, Rest::kNone}},
      {"7/", {7, Rest::kNone}},
      {"/5", {0, Rest::kNone}},
      {"   12x", {12, Rest::kNone}},
      {"-12", {-12, Rest::kNone}},
      {"+3", {3, Rest::kNone}},
      {"2.5", {2, Rest::kHalf}},
      {".5", {0, Rest::kHalf}},
      {"-.25/", {-1, Rest::kAboveHalf}},
      {"7.", {7, Rest::kNone}},
      {"1.5.2", {1, Rest::kHalf}},
      {"-", {0, Rest::kNone}},
      {".", {0, Rest::kNone}},
      {"+-3", {0, Rest::kNone}},
      {"1 2", {1, Rest::kNone}},
      {"x7", {0, Rest::kNone}},
      {"- 7", {0, Rest::kNone}},
      {"1e3", {1, Rest::kNone}},
      {"1e400", {1, Rest::kNone}},
      {"0005", {5, Rest::kNone}},
      {"-0", {0, Rest::kNone}},
      {"-0.0", {0, Rest::kNone}},
      {"3.000", {3, Rest::kNone}},
      {"3.001", {3, Rest::kBelowHalf}},
      {"3.4999", {3, Rest::kBelowHalf}},
      {"3.5000", {3, Rest::kHalf}},
      {"3.50001", {3, Rest::kAboveHalf}},
      {"3.9", {3, Rest::kAboveHalf}},
      {"-3.9", {-4, Rest::kBelowHalf}},
      {"-3.5", {-4, Rest::kHalf}},
      {"-3.1", {-4, Rest::kAboveHalf}},
      // Far too many digits for any machine number: saturated, never undefined.
      {std::string(50, '9'), {DecimalValue::kLimit, Rest::kNone}},
      {"-" + std::string(50, '9') + ".5", {-DecimalValue::kLimit, Rest::kHalf}},
      {"0." + std::string(400, '0') + "1", {0, Rest::kBelowHalf}},
      {"2.5" + std::string(400, '0'), {2, Rest::kHalf}},
  };
  for (const Case& c : cases) {
    const DecimalValue value = ReadNumber(c.text);
    // Equality needs both the whole part and the rest to match. The rest is cast because a scoped
    // enum has no stream output of its own.
    EXPECT_EQ(value, c.value) << '"' << c.text << "\" -> " << value.Floor() << " rest "
                              << static_cast<int>(value.rest());
  }
}

TEST(NumberTest, ComparesWithWholeNumbers) {
  EXPECT_TRUE(ReadNumber("12") == 12);
  EXPECT_FALSE(ReadNumber("12.5") == 12);
  EXPECT_FALSE(ReadNumber("12") > 12);
  // The whole parts are equal here, so the nonzero rest decides; for 11.99 below, the whole part
  // 11 settles it alone.
  EXPECT_TRUE(ReadNumber("12.01") > 12);
  EXPECT_TRUE(ReadNumber("13") > 12);
  EXPECT_FALSE(ReadNumber("11.99") > 12);
  EXPECT_TRUE(ReadNumber("-0.5") < 0);
  EXPECT_TRUE(ReadNumber("-0.5") > -1);
  EXPECT_TRUE(ReadNumber(std::string(50, '9')) > 366);
  EXPECT_TRUE(ReadNumber("-" + std::string(50, '9')) < -32768);
}

// "-2.5" is held as -3 and a half; -3 is odd, so one is added and -2 results. "-3.5" is held as
// -4, already even, and stays. Clamping comes after rounding: "-32768.5" starts from -32769 and
// rounds to -32768 unclamped, while 40000 is cut to 32767.
TEST(NumberTest, RoundHalfEvenTakesHalvesToTheEvenNeighbour) {
  struct Case {
    std::string text;
    int16_t rounded;
  } const cases[] = {
      {"2.5", 2},         {"3.5", 4},
      {"0.5", 0},         {"1.5", 2},
      {"-2.5", -2},       {"-3.5", -4},
      {"2.4999", 2},      {"2.5001", 3},
      {"-0.4", 0},        {"-0.6", -1},
      {"7", 7},           {"32767.4", 32767},
      {"40000", 32767},   {"1" + std::string(300, '0'), 32767},
      {"-40000", -32768}, {"-32768.5", -32768},
      {"32766.5", 32766}, {"-" + std::string(50, '9'), -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfEven(ReadNumber(c.text)), c.rounded) << c.text;
  }
}

}  // namespace
}  // namespace tolvenar
