#include "common/screen/cp437.h"

#include <array>

namespace tolvenar {

namespace {

/// The glyph of each byte of the page.
// Sixteen glyphs a row, as the page is drawn.
// clang-format off
constexpr std::array<char16_t, 256> kGlyphs = {
    // 0x00: a blank cell, then the pictures shown for the control codes.
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    // 0x20 to 0x7E: ASCII.
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    // 0x80: accented letters and currency signs.
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    // 0xB0: shades and box drawing.
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    // 0xE0: Greek letters and mathematical signs.
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on
static_assert(kGlyphs[0xFF] == 0xA0 && kGlyphs[0x7F] == u'⌂',
              "the table holds all 256 glyphs in order");

}  // namespace

char32_t Cp437ToUnicode(unsigned char c) { return kGlyphs[c]; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendCp437AsUtf8(std::string& out, unsigned char c) {
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);  // the common case, without the table
  } else {
    AppendUtf8(out, kGlyphs[c]);
  }
}

std::string Cp437ToUtf8(unsigned char c) {
  std::string text;
  AppendCp437AsUtf8(text, c);
  return text;
}

std::optional<unsigned char> GlyphToCp437(char32_t cp) {
  if (cp == u' ') return 0x20;  // 0x00 shows as a blank too; the blank is 0x20
  for (int c = 0; c < 256; ++c) {
    if (kGlyphs[c] == cp) return static_cast<unsigned char>(c);
  }
  return std::nullopt;
}

std::optional<unsigned char> TypedToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  for (int c = 0x80; c < 256; ++c) {
    if (kGlyphs[c] == cp) return static_cast<unsigned char>(c);
  }
  return std::nullopt;
}

namespace {

/// The length of the UTF-8 character that starts with a byte; 0 for a byte
/// that cannot start one.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    const size_t length = Utf8Length(lead);
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    size_t taken = 1;
    while (length > 1 && taken < length && at + taken < utf8.size() &&
           (static_cast<unsigned char>(utf8[at + taken]) & 0xC0) == 0x80) {
      cp = cp << 6 | (static_cast<unsigned char>(utf8[at + taken]) & 0x3F);
      ++taken;
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not characters.
    const bool well_formed = length > 0 && taken == length &&
                             !(length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
                             !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    const std::optional<unsigned char> c = well_formed ? TypedToCp437(cp) : std::nullopt;
    out += c ? static_cast<char>(*c) : '?';
    at += well_formed ? length : 1;
  }
  return out;
}

}  // namespace tolvenar
