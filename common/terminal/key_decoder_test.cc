#include "common/terminal/key_decoder.h"

#include <gtest/gtest.h>

namespace tolvenar {
namespace {

/// Keys written out readably for failure messages.
std::string Show(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    if (!text.empty()) text += ' ';
    if (key.size() == 2 && key[0] == '\0') {
      text += "ext" + std::to_string(static_cast<unsigned char>(key[1]));
    } else if (IsForeignKey(key)) {
      text += "foreign";
      for (unsigned char c : key.substr(2)) text += ":" + std::to_string(c);
    } else {
      for (unsigned char c : key) {
        text += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c))
                                      : "\\x" + std::to_string(c);
      }
    }
  }
  return "[" + text + "]";
}

Key Ext(int code) { return ExtendedKey(static_cast<char>(code)); }

/// Bytes that arrive in one read, and when.
struct Read {
  std::string bytes;
  int64_t at_ms;
};

/// Reads fed one after another, and the keys they make.
struct ReadsCase {
  const char* name;
  std::vector<Read> reads;
  std::vector<Key> keys;
};

/// Feeds each case's reads to a decoder of its own and checks the keys.
template <size_t kCount>
void ExpectKeys(const ReadsCase (&cases)[kCount]) {
  for (const ReadsCase& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const Read& read : c.reads) {
      std::vector<Key> more = decoder.Feed(read.bytes, read.at_ms);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Show(keys), Show(c.keys)) << c.name;
  }
}

TEST(KeyDecoderTest, DecodesOneRead) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"aZ5 ", {"a", "Z", "5", " "}},
      {"\x1b[A\x1bOA\x1b[B\x1b[C\x1b[D", {Ext(72), Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {Ext(71), Ext(71), Ext(71), Ext(71)}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {Ext(79), Ext(79), Ext(79), Ext(79)}},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {Ext(73), Ext(81), Ext(82), Ext(83)}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {Ext(59), Ext(63), Ext(64), Ext(68), Ext(133), Ext(134)}},
      {"\x1b[[A\x1b[[E", {Ext(59), Ext(63)}},  // the Linux console's F1 and F5
      {"\x1b[Z", {Ext(15)}},                   // Shift+Tab
      // Unknown sequences vanish whole, the keys around them stay.
      {"a\x1b[99~b\x1b[1;5Yc\x1b[<0;5;7Md\x1b[?1;2ce\x1bOzf", {"a", "b", "c", "d", "e", "f"}},
      {"\n", {"\r"}},
      {"\r", {"\r"}},
      {"a\r\nb\r\r\n\n", {"a", "\r", "b", "\r", "\r", "\r"}},
      {"\x7f\x08", {"\x08", "\x08"}},
      {"\t\x01\x03", {"\t", "\x01", "\x03"}},
      {"\xc3\xa9\xc2\xbd", {"\x82", "\xab"}},  // é ½
      // What the page lacks comes as typed, for the line editor to name.
      {"x\xe2\x82\xacy", {"x", ForeignKey("\xe2\x82\xac"), "y"}},  // €
      {"\xc5\x81ukasz", {ForeignKey("\xc5\x81"), "u", "k", "a", "s", "z"}},
      {"\xe2\x95\x94\xf0\x9f\x98\x80", {"\xc9", ForeignKey("\xf0\x9f\x98\x80")}},  // ╔, an emoji
      {"\xc2\x85", {ForeignKey("\xc2\x85")}},  // a control character of Unicode's own
      // Broken UTF-8: a stray continuation byte, a character cut short, a
      // byte that starts no character.
      {"\xa9z\xc3q\xc0\xafw",
       {ForeignKey("\xa9"), "z", ForeignKey("\xc3"), "q", ForeignKey("\xc0"), ForeignKey("\xaf"),
        "w"}},
      {"\xe0\x80\xaf!", {ForeignKey("\xe0\x80\xaf"), "!"}},  // an overlong form is no character
      {"\xed\xa0\x80", {ForeignKey("\xed\xa0\x80")}},        // nor is a surrogate
      {"\x1bx", {Ext(45)}},                                  // Alt-x, one key
      {"\x1b[1\r", {"\r"}},                                  // a sequence cut short by a control
      // Numbers too long for any key are no key, without overflowing.
      {"\x1b[35~\x1b[99999999999~a\x1b[4294967299~\x1b[2147483648;5~b\x1b[1;99999999999A",
       {"a", "b"}},
      {"\x1b[0000000000000000000000000003~", {Ext(83)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(decoder.Feed(c.bytes, 0)), Show(c.keys)) << "bytes: " << Show({c.bytes});
    EXPECT_FALSE(decoder.Deadline()) << "bytes: " << Show({c.bytes});
  }
}

TEST(KeyDecoderTest, JoinsWhatArrivesInSeveralReads) {
  const ReadsCase cases[] = {
      {"escape sequence split", {{"\x1b[", 0}, {"1;5", 5}, {"A", 10}}, {Ext(141)}},
      {"escape alone, then the rest", {{"\x1b", 0}, {"OP", 20}}, {Ext(59)}},
      {"UTF-8 split", {{"\xe2", 0}, {"\x94", 1}, {"\x80", 2}}, {"\xc4"}},
      {"CR LF split", {{"a\r", 0}, {"\nb", 3}}, {"a", "\r", "b"}},
      {"CR, then LF typed much later", {{"\r", 0}, {"\n", 1000}}, {"\r", "\r"}},
      {"escape that waited too long", {{"\x1b", 0}, {"[A", 80}}, {"\x1b", "[", "A"}},
      {"partial sequence that waited too long", {{"\x1b[1", 0}, {"~x", 80}}, {"~", "x"}},
  };
  ExpectKeys(cases);
}

TEST(KeyDecoderTest, LoneEscapeBecomesTheEscKeyWhenItsWaitRunsOut) {
  KeyDecoder decoder;
  EXPECT_EQ(Show(decoder.Feed("a\x1b", 100)), Show({"a"}));
  ASSERT_EQ(decoder.Deadline(), 100 + KeyDecoder::kEscapeTimeoutMs);
  EXPECT_TRUE(decoder.Feed("", 100 + KeyDecoder::kEscapeTimeoutMs - 1).empty());
  EXPECT_EQ(Show(decoder.Feed("", 100 + KeyDecoder::kEscapeTimeoutMs)), Show({"\x1b"}));
  EXPECT_FALSE(decoder.Deadline());
  // The next key is decoded afresh.
  EXPECT_EQ(Show(decoder.Feed("[A", 500)), Show({"[", "A"}));
}

TEST(KeyDecoderTest, EndOfInputKeepsWhatTheWaitWouldGiveAndACutCharacterAndDropsSequences) {
  struct Case {
    const char* bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"\x1b", {"\x1b"}},
      {"\x1b[", {Ext(26)}},    // Alt-[
      {"\x1bO", {Ext(24)}},    // Alt-O
      {"\x1b\x1b", {Ext(1)}},  // Alt-Esc
      {"\xe2\x94", {ForeignKey("\xe2\x94")}},
      {"\x1b\xc3", {Ext(0xFE)}},  // Alt with a character cut short
      {"\x1b[1;", {}},
      {"\x1b[[", {}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.Feed(c.bytes, 0).empty()) << Show({c.bytes});
    EXPECT_EQ(Show(decoder.Finish()), Show(c.keys)) << Show({c.bytes});
    EXPECT_FALSE(decoder.Deadline());
  }
}

// A key held with Ctrl or Alt has its own code, as on the PC; Shift leaves
// the cursor keys as they are. The forms of xterm, rxvt, older terminals and
// the Linux console.
TEST(KeyDecoderTest, ModifiedKeysHaveTheirOwnCodes) {
  struct Case {
    const char* name;
    const char* bytes;
    int code;
  };
  const Case cases[] = {
      {"Ctrl+Up", "\x1b[1;5A", 141},
      {"Ctrl+Down", "\x1b[1;5B", 145},
      {"Ctrl+Right", "\x1b[1;5C", 116},
      {"Ctrl+Left", "\x1b[1;5D", 115},
      {"Alt+Up", "\x1b[1;3A", 152},
      {"Alt+Down", "\x1b[1;3B", 160},
      {"Alt+Left", "\x1b[1;3D", 155},
      {"Shift+Up", "\x1b[1;2A", 72},
      {"Shift+Down", "\x1b[1;2B", 80},
      {"Ctrl+Shift+Down", "\x1b[1;6B", 145},  // Ctrl goes before Shift
      {"Ctrl+Alt+Up", "\x1b[1;7A", 152},      // and Alt before Ctrl
      {"Meta+Up", "\x1b[1;9A", 152},
      {"Ctrl+Home", "\x1b[1;5H", 119},
      {"Ctrl+End", "\x1b[1;5F", 117},
      {"Ctrl+PageUp", "\x1b[5;5~", 132},
      {"Alt+PageDown", "\x1b[6;3~", 161},
      {"Ctrl+Delete", "\x1b[3;5~", 147},
      {"Alt+Insert", "\x1b[2;3~", 162},
      {"Shift+F1", "\x1b[1;2P", 84},
      {"Ctrl+F5", "\x1b[15;5~", 98},
      {"Alt+F10", "\x1b[21;3~", 113},
      {"Shift+F11", "\x1b[23;2~", 135},
      {"Alt+F12", "\x1b[24;3~", 140},
      {"Shift+F3 as F13", "\x1b[25~", 86},
      {"Shift+F10 as F20", "\x1b[34~", 93},
      {"Ctrl+Up, older terminals", "\x1bO5A", 141},
      {"Ctrl+Up, rxvt", "\x1bOa", 141},
      {"Shift+Up, rxvt", "\x1b[a", 72},
      {"Alt+Up, rxvt", "\x1b\x1b[A", 152},
      {"Alt+F1, rxvt", "\x1b\x1bOP", 104},
      {"Ctrl+Delete, rxvt", "\x1b[3^", 147},
      {"Shift+Delete, rxvt", "\x1b[3$", 83},
      {"Ctrl+Shift+PageUp, rxvt", "\x1b[5@", 132},
      {"Alt+F1, Linux console", "\x1b\x1b[[A", 104},
      {"keypad middle", "\x1b[E", 76},
      {"keypad middle, SS3", "\x1bOE", 76},
      {"keypad middle, Linux console", "\x1b[G", 76},
      {"Ctrl+keypad middle", "\x1b[1;5E", 143},
      {"Ctrl+Tab as ESC [ Z", "\x1b[1;5Z", 148},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(decoder.Feed(c.bytes, 0)), Show({Ext(c.code)})) << c.name;
    EXPECT_FALSE(decoder.Deadline()) << c.name;
  }
}

// Terminals send the Alt key as an escape right before the character: the
// two are one key, with the PC's code where it has one.
TEST(KeyDecoderTest, AnEscapeAndACharacterAreOneAltKey) {
  const ReadsCase cases[] = {
      {"Alt-x", {{"\x1bx", 0}}, {Ext(45)}},
      {"Alt-X, the same key", {{"\x1bX", 0}}, {Ext(45)}},
      {"Alt-q, Alt-a, Alt-m",
       {{"\x1bq\x1b"
         "a\x1bm",
         0}},
       {Ext(16), Ext(30), Ext(50)}},
      {"Alt-1 and Alt-!",
       {{"\x1b"
         "1\x1b!",
         0}},
       {Ext(120), Ext(120)}},
      {"Alt-0, Alt--, Alt-=",
       {{"\x1b"
         "0\x1b-\x1b=",
         0}},
       {Ext(129), Ext(130), Ext(131)}},
      {"Alt-] Alt-; Alt-' Alt-`",
       {{"\x1b]\x1b;\x1b'\x1b`", 0}},
       {Ext(27), Ext(39), Ext(40), Ext(41)}},
      {"Alt-\\ Alt-, Alt-. Alt-/",
       {{"\x1b\\\x1b,\x1b.\x1b/", 0}},
       {Ext(43), Ext(51), Ext(52), Ext(53)}},
      {"Alt-[ alone", {{"\x1b[", 0}, {"", 60}}, {Ext(26)}},
      {"Alt-[, then a key", {{"\x1b[", 0}, {"x", 60}}, {Ext(26), "x"}},
      {"Alt-O alone", {{"\x1bO", 0}, {"", 60}}, {Ext(24)}},
      {"Alt-Enter", {{"\x1b\r", 0}}, {Ext(28)}},
      {"Alt-Tab", {{"\x1b\t", 0}}, {Ext(165)}},
      {"Alt-Backspace", {{"\x1b\x7f\x1b\x08", 0}}, {Ext(14), Ext(14)}},
      {"Alt-Esc", {{"\x1b\x1b", 0}, {"", 60}}, {Ext(1)}},
      {"Alt-Esc, then a key", {{"\x1b\x1bx", 0}}, {Ext(1), "x"}},
      {"three escapes", {{"\x1b\x1b\x1b", 0}, {"", 60}}, {Ext(1), "\x1b"}},
      // Keys the PC has no code for are still one key each.
      {"Alt-space, Alt-Ctrl-A", {{"\x1b \x1b\x01", 0}}, {Ext(0xFE), Ext(0xFE)}},
      {"Alt-\u00e9", {{"\x1b\xc3\xa9", 0}}, {Ext(0xFE)}},
      {"Alt-\u00e9 split", {{"\x1b\xc3", 0}, {"\xa9z", 70}}, {Ext(0xFE), "z"}},
      {"Alt-\u20ac", {{"\x1b\xe2\x82\xac", 0}}, {Ext(0xFE)}},
      {"Alt with a character cut short", {{"\x1b\xc3z", 0}}, {Ext(0xFE), "z"}},
      {"Alt with a stray byte", {{"\x1b\xa9z", 0}}, {Ext(0xFE), "z"}},
      {"Alt-x split", {{"\x1b", 0}, {"x", 20}}, {Ext(45)}},
      {"Esc, then x too late", {{"\x1b", 0}, {"x", 60}}, {"\x1b", "x"}},
  };
  ExpectKeys(cases);
}

}  // namespace
}  // namespace tolvenar
