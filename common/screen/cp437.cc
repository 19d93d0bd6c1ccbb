#include "common/screen/cp437.h"

#include <algorithm>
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

namespace {

/// A glyph and the byte that shows it.
struct GlyphByte {
  char32_t glyph;
  unsigned char byte;
  constexpr bool operator<(const GlyphByte& other) const {
    return glyph != other.glyph ? glyph < other.glyph : byte < other.byte;
  }
};

/// The glyphs of bytes first to 255, sorted by glyph, for a look-up by glyph.
template <size_t kFirst>
constexpr std::array<GlyphByte, 256 - kFirst> SortedGlyphs() {
  std::array<GlyphByte, 256 - kFirst> sorted{};
  for (size_t c = kFirst; c < 256; ++c) {
    sorted[c - kFirst] = {kGlyphs[c], static_cast<unsigned char>(c)};
  }
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

constexpr auto kByGlyph = SortedGlyphs<0>();
constexpr auto kUpperHalfByGlyph = SortedGlyphs<0x80>();

/// The lowest byte of the table whose glyph is cp.
template <size_t kSize>
std::optional<unsigned char> Find(const std::array<GlyphByte, kSize>& table, char32_t cp) {
  const auto found = std::lower_bound(table.begin(), table.end(), GlyphByte{cp, 0});
  if (found == table.end() || found->glyph != cp) return std::nullopt;
  return found->byte;
}

}  // namespace

std::optional<unsigned char> GlyphToCp437(char32_t cp) {
  if (cp == u' ') return 0x20;  // 0x00 shows as a blank too; the blank is 0x20
  // The printable ASCII characters are their own bytes (most of any text).
  if (cp > u' ' && cp < 0x7F) return static_cast<unsigned char>(cp);
  return Find(kByGlyph, cp);
}

std::optional<unsigned char> TypedToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  return Find(kUpperHalfByGlyph, cp);
}

std::string Utf8ToCp437Lossy(std::string_view utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Char character = DecodeUtf8At(utf8, at);
    const std::optional<unsigned char> c =
        character.length > 0 ? TypedToCp437(character.code_point) : std::nullopt;
    out += c ? static_cast<char>(*c) : '?';
    at += character.length > 0 ? character.length : 1;
  }
  return out;
}

}  // namespace tolvenar
