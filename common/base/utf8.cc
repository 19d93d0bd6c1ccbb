/*
 * Converts between UTF-8 bytes and code points. Decoding takes the sequence length from the lead
 * byte, gathers six bits from each continuation byte and then rejects values that the length or
 * Unicode does not allow; encoding picks the length from the code point's size.
 */
#include "common/base/utf8.h"

namespace tolvenar {

// 0 marks a byte that cannot start a character: a continuation byte, C0 or C1 (overlong), or one
// above F4.
size_t Utf8LengthOf(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The lead byte is read unchecked, so pos must be less than text.size().
Utf8Char DecodeUtf8At(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  const size_t length = Utf8LengthOf(lead);
  if (length == 0) return {};
  if (length == 1) return {lead, 1};
  if (text.size() - pos < length) return {};
  // Keeps the lead's payload: five, four or three bits for lengths 2, 3 and 4.
  char32_t code_point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(byte(pos + i))) return {};
    // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    code_point = code_point << 6 | (byte(pos + i) & 0x3F);
  }
  // The least code point of each length: a shorter one written so is overlong.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {};
  }
  return {code_point, length};
}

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

}  // namespace tolvenar
