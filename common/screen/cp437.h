#pragma once
// Code page 437, the character set of the screen model, and its Unicode glyphs.
//
// Every cell byte has a glyph to show: 0x20 to 0x7E are ASCII, 0x01 to 0x1F
// and 0x7F show the page's pictures (smileys, arrows, the house) and 0x80 to
// 0xFF its letters, box drawing, shades and symbols. Cell 0x00 shows as a blank.

#include <optional>
#include <string>
#include <string_view>

#include "common/base/utf8.h"

namespace tolvenar {

/// The Unicode code point shown for a cp437 byte.
char32_t Cp437ToUnicode(unsigned char c);

/// Appends the UTF-8 text of the glyph for a cp437 byte.
void AppendCp437AsUtf8(std::string& out, unsigned char c);

/// The UTF-8 text of the glyph for a cp437 byte.
std::string Cp437ToUtf8(unsigned char c);

/// The cp437 byte whose glyph is the code point, over the whole page (the
/// inverse of Cp437ToUnicode); nullopt when no byte shows it.
std::optional<unsigned char> GlyphToCp437(char32_t code_point);

/// The cp437 byte for a typed character: ASCII (controls included) stays
/// itself, a code point from 0x80 up maps to the upper half of the page, and
/// nullopt means the page has no such character.
std::optional<unsigned char> TypedToCp437(char32_t code_point);

/// The code page 437 text of UTF-8 text, one byte for each character: a
/// character as TypedToCp437 stores it, '?' for one the page lacks and for
/// each byte that does not belong to a well-formed character.
std::string Utf8ToCp437Lossy(std::string_view utf8);

}  // namespace tolvenar
