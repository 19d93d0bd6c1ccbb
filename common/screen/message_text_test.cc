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
      // What reorders or hides text: a right-to-left override that shows
      // "Ann" for "nnA", the isolates, zero-width characters, the marks, the
      // line and paragraph separators, a byte order mark, a soft hyphen, a
      // tag character; letters of right-to-left scripts themselves stay. (The
      // bidirectional controls are written as bytes: the compiler warns of
      // them in a text.)
      {"\xE2\x80\xAE"
       "nnak"
       "\xE2\x80\xAC",
       "?nnak?"},
      {"\xE2\x81\xA6"
       "a"
       "\xE2\x81\xA7"
       "b"
       "\xE2\x81\xA8"
       "c"
       "\xE2\x81\xA9",
       "?a?b?c?"},
      {"a\u200Bb\u200Cc\u200Dd"
       "\xE2\x80\x8E"
       "e"
       "\xE2\x80\x8F"
       "f",
       "a?b?c?d?e?f"},
      {"one\u2028two\u2029three", "one?two?three"},
      {"\uFEFFx\u00ADy\U000E0041z"
       "\xD8\x9C",
       "?x?y?z?"},
      {"\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645",
       "\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645"},
      {"\u2027\u202F\u2065\u2070", "\u2027\u202F\u2065\u2070"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeForTerminal(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace tolvenar
