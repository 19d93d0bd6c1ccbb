/*
 * Checks the conversions of ical/text.h by round trips over whole byte ranges and by malformed
 * input that must give nullopt.
 */
#include "ical/text.h"

#include <gtest/gtest.h>

namespace tolvenar::ical {
namespace {

TEST(TextTest, EveryCp437TextComesBackFromItsUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = Cp437TextToUtf8(all);
  // The literal is split because "\x82d" would read the "d" as a further hex digit.
  EXPECT_EQ(Cp437TextToUtf8("Fr\x82"
                            "d\xe9ric"),
            "Fr\u00e9d\u0398ric");
  EXPECT_EQ(Utf8ToCp437Exact(utf8), all);
}

TEST(TextTest, Utf8ThatThePageCannotHoldIsRefused) {
  // The tab is refused although byte 9 makes the round trip above: that byte stands for a glyph,
  // not for the control character.
  for (const char* text :
       {"snow \u2603", "tab\there", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xff"}) {
    EXPECT_EQ(Utf8ToCp437Exact(text), std::nullopt) << text;
  }
}

TEST(TextTest, PercentEncodingKeepsEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(PercentEncode("Bob & Eve, \"x\"; y\\"), "Bob%20%26%20Eve%2C%20%22x%22%3B%20y%5C");
  EXPECT_EQ(PercentDecode(PercentEncode(all)), all);
  for (const char* bad : {"%", "%4", "%zz", "a%2"})
    EXPECT_EQ(PercentDecode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tolvenar::ical
