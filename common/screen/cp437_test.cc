#include "common/screen/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tolvenar {
namespace {

/// Decodes one UTF-8 character that fills the whole text; nullopt when it does not.
std::optional<char32_t> DecodeOne(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() != length) return std::nullopt;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return cp;
}

TEST(Cp437Test, EveryByteShowsAsADistinctGlyphThatLeadsBackToIt) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const unsigned char c = static_cast<unsigned char>(b);
    std::optional<char32_t> cp = DecodeOne(Cp437ToUtf8(c));
    ASSERT_TRUE(cp) << "byte " << b;
    EXPECT_EQ(*cp, Cp437ToUnicode(c)) << "byte " << b;
    EXPECT_GE(*cp, 0x20u) << "byte " << b << " would reach the terminal as a control";
    EXPECT_TRUE(seen.insert(*cp).second) << "byte " << b << " shares its glyph";
    EXPECT_EQ(GlyphToCp437(*cp), c) << "byte " << b;
  }
  // A zero cell is a blank.
  EXPECT_EQ(Cp437ToUtf8(0), " ");
}

TEST(Cp437Test, GlyphsStandInTheirPlaces) {
  // One glyph from each part of the page, so that a shifted row shows.
  const std::pair<unsigned char, const char*> cases[] = {
      {0x01, "☺"}, {0x0F, "☼"}, {0x1F, "▼"}, {0x41, "A"}, {0x7E, "~"},      {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xAB, "½"}, {0xB0, "░"}, {0xBF, "┐"},      {0xC4, "─"},
      {0xC9, "╔"}, {0xD9, "┘"}, {0xDB, "█"}, {0xE0, "α"}, {0xE3, "π"},      {0xF1, "±"},
      {0xF8, "°"}, {0xFA, "·"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const auto& [byte, glyph] : cases) {
    EXPECT_EQ(Cp437ToUtf8(byte), glyph) << "byte " << int{byte};
  }
}

TEST(Cp437Test, TypedCharactersMapIntoThePage) {
  const std::pair<char32_t, std::optional<unsigned char>> cases[] = {
      {U'a', 'a'},
      {U'\x01', 0x01},
      {U'\x1b', 0x1B},  // ASCII and controls stay
      {U'é', 0x82},
      {U'½', 0xAB},
      {U'ß', 0xE1},
      {U'\u00A0', 0xFF},
      {U'╬', 0xCE},
      {U'€', std::nullopt},
      {U'ő', std::nullopt},
      // The pictures of the control codes are not typed as controls.
      {U'☺', std::nullopt},
      {U'⌂', std::nullopt},
  };
  for (const auto& [typed, byte] : cases) {
    EXPECT_EQ(TypedToCp437(typed), byte) << "code point " << static_cast<uint32_t>(typed);
  }
}

TEST(Cp437Test, Utf8TextBecomesOneByteACharacter) {
  struct Case {
    const char* utf8;
    const char* cp437;
  };
  const Case cases[] = {
      {"a /B-c", "a /B-c"},
      {"\xc3\xa4\xc3\xa4"
       "a",
       "\x84\x84"
       "a"},                                 // two umlauts, then a
      {"\xe2\x95\x94\xc3\xa9", "\xc9\x82"},  // box corner, e acute
      {"\xe2\x82\xac!", "?!"},               // the euro sign is not on the page
      {"\xf0\x9f\x98\x80x", "?x"},           // nor is an emoji
      {"\xff\xc3", "??"},                    // stray and cut-short bytes
      {"\xc0\xaf"
       "b",
       "??b"},  // an overlong slash
      {"\xe4"
       "a",
       "?a"},  // a Latin-1 umlaut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437Lossy(c.utf8), c.cp437) << c.utf8;
  }
}

}  // namespace
}  // namespace tolvenar
