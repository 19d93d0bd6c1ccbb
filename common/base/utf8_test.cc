/*
 * Checks the UTF-8 decoder against a table of byte sequences, then sends code points through the
 * encoder and back. The second test shows only that the two functions agree; the table pins the
 * decoder to fixed bytes.
 */
#include "common/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvenar {
namespace {

TEST(Utf8Test, DecodesWellFormedCharactersAndRefusesEveryOtherByteSequence) {
  struct Case {
    const char* bytes;
    char32_t code_point;
    size_t length;  // 0: no character
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'é', 2},
      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", U'😀', 4},
      {"\xC3\xA9x", U'é', 2},      // only the first character is read
      {"\xC0\x80", 0, 0},          // overlong
      {"\xE0\x80\x80", 0, 0},      // overlong
      {"\xF0\x80\x80\x80", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\xC3\x41", 0, 0},          // no continuation byte
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    // The bytes become a string_view that ends at the first zero byte, so a case cannot hold one.
    const Utf8Char got = DecodeUtf8At(c.bytes, 0);
    EXPECT_EQ(got.length, c.length) << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(got.code_point, c.code_point) << c.bytes;
    }
  }
}

TEST(Utf8Test, EncodingAndDecodingAgreeAtEveryLength) {
  // Both sides of each change of length: U+007F takes one byte and U+0080 two, U+07FF two and
  // U+0800 three, U+FFFF three and U+10000 four.
  for (char32_t cp : {U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string text;
    AppendUtf8(text, cp);
    const Utf8Char got = DecodeUtf8At(text, 0);
    EXPECT_EQ(got.code_point, cp);
    EXPECT_EQ(got.length, text.size());
  }
}

}  // namespace
}  // namespace tolvenar
