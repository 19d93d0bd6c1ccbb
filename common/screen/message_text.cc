#include "common/screen/message_text.h"

#include "common/base/control_chars.h"
#include "common/base/utf8.h"

namespace tolvenar {

namespace {

/// The format characters (Unicode's category Cf) as ranges of code points,
/// first and last: invisible, or changing the order or the joining of the
/// characters around them.
constexpr char32_t kFormatCharacters[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool HidesOrMovesText(char32_t code_point) {
  if (code_point < static_cast<char32_t>(ctrl::kFirstPrintable) ||
      code_point == static_cast<char32_t>(ctrl::kDelete) ||
      (code_point >= 0x80 && code_point <= 0x9F)) {
    return true;
  }
  // The line and paragraph separators end a line where a terminal shows one.
  if (code_point == 0x2028 || code_point == 0x2029) return true;
  for (const auto& [first, last] : kFormatCharacters) {
    if (code_point >= first && code_point <= last) return true;
  }
  return false;
}

std::string SafeForTerminal(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const auto [code_point, length] = DecodeUtf8At(utf8, pos);
    if (length == 0) {
      shown += "\uFFFD";
      ++pos;
      continue;
    }
    if (HidesOrMovesText(code_point)) {
      shown += '?';
    } else {
      shown.append(utf8.substr(pos, length));
    }
    pos += length;
  }
  return shown;
}

}  // namespace tolvenar
