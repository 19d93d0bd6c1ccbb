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
      // Modifiers fold to the plain key.
      {"\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[1;2P\x1b[15;3~",
       {Ext(72), Ext(75), Ext(83), Ext(59), Ext(63)}},
      // Unknown sequences vanish whole, the keys around them stay.
      {"a\x1b[99~b\x1b[Zc\x1b[<0;5;7Md\x1b[?1;2ce\x1bOzf", {"a", "b", "c", "d", "e", "f"}},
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
      {"\x1b\x1b[A", {"\x1b", Ext(72)}},                     // Esc, then Up
      {"\x1bx", {"\x1b", "x"}},                              // Esc and a key typed at once
      {"\x1b[1\r", {"\r"}},                                  // a sequence cut short by a control
      // Numbers too long for any key are no key, without overflowing.
      {"\x1b[25~\x1b[99999999999~a\x1b[4294967299~\x1b[2147483648;5~b", {"a", "b"}},
      {"\x1b[0000000000000000000000000003~", {Ext(83)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(decoder.Feed(c.bytes, 0)), Show(c.keys)) << "bytes: " << Show({c.bytes});
    EXPECT_FALSE(decoder.Deadline()) << "bytes: " << Show({c.bytes});
  }
}

TEST(KeyDecoderTest, JoinsWhatArrivesInSeveralReads) {
  struct Read {
    std::string bytes;
    int64_t at_ms;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"escape sequence split", {{"\x1b[", 0}, {"1;5", 5}, {"A", 10}}, {Ext(72)}},
      {"escape alone, then the rest", {{"\x1b", 0}, {"OP", 20}}, {Ext(59)}},
      {"UTF-8 split", {{"\xe2", 0}, {"\x94", 1}, {"\x80", 2}}, {"\xc4"}},
      {"CR LF split", {{"a\r", 0}, {"\nb", 3}}, {"a", "\r", "b"}},
      {"CR, then LF typed much later", {{"\r", 0}, {"\n", 1000}}, {"\r", "\r"}},
      {"escape that waited too long", {{"\x1b", 0}, {"[A", 80}}, {"\x1b", "[", "A"}},
      {"partial sequence that waited too long", {{"\x1b[1", 0}, {"~x", 80}}, {"~", "x"}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const Read& read : c.reads) {
      std::vector<Key> more = decoder.Feed(read.bytes, read.at_ms);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Show(keys), Show(c.keys)) << c.name;
  }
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

TEST(KeyDecoderTest, EndOfInputKeepsALoneEscapeAndACutCharacterAndDropsSequences) {
  KeyDecoder lone;
  lone.Feed("\x1b", 0);
  EXPECT_EQ(Show(lone.Finish()), Show({"\x1b"}));
  KeyDecoder cut;
  EXPECT_TRUE(cut.Feed("\xe2\x94", 0).empty());
  EXPECT_EQ(Show(cut.Finish()), Show({ForeignKey("\xe2\x94")}));
  for (const char* fragment : {"\x1b[", "\x1b[1;"}) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.Feed(fragment, 0).empty());
    EXPECT_TRUE(decoder.Finish().empty()) << Show({fragment});
  }
}

}  // namespace
}  // namespace tolvenar
