#include "common/screen/message_text.h"

#include "common/base/control_chars.h"

namespace tolvenar {

namespace {

/// The length of the well-formed UTF-8 character at text[pos] and its code
/// point, or 0 when the bytes there form none.
size_t CharacterAt(std::string_view text, size_t pos, char32_t& code_point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t length;
  char32_t smallest;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
  }
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string ShownSafely(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t code_point = 0;
    const size_t length = CharacterAt(utf8, pos, code_point);
    if (length == 0) {
      shown += "\uFFFD";
      ++pos;
      continue;
    }
    const bool control = code_point < static_cast<char32_t>(ctrl::kFirstPrintable) ||
                         code_point == static_cast<char32_t>(ctrl::kDelete) ||
                         (code_point >= 0x80 && code_point <= 0x9F);
    if (control) {
      shown += '?';
    } else {
      shown.append(utf8.substr(pos, length));
    }
    pos += length;
  }
  return shown;
}

}  // namespace tolvenar
