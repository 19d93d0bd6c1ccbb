#include "common/screen/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvenar {
namespace {

TEST(ShownSafelyTest, ControlCharactersAndBrokenBytesCannotReachTheTerminal) {
  struct Case {
    std::string text;
    std::string shown;
  } const cases[] = {
      {"Ann's birthday", "Ann's birthday"},
      {"Fr\u00e9d\u00e9ric \u2603 \U0001F382", "Fr\u00e9d\u00e9ric \u2603 \U0001F382"},
      // A window title, a cleared screen, a bell, DEL.
      {"\x1b]0;owned\x07\x1b[2J\x7f", "?]0;owned??[2J?"},
      {"tab\there\r\n", "tab?here??"},
      // C1 controls: U+009B is a CSI of its own; U+0085 ends a line.
      {"a\u009b31mb\u0085c", "a?31mb?c"},
      // A bare 0x9B byte, a cut sequence, an overlong form and a surrogate.
      {"\x9b"
       "31m",
       "\uFFFD31m"},
      {"x\xe2\x98", "x\uFFFD\uFFFD"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeForTerminal(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace tolvenar
