#include "common/screen/message_text.h"

#include "common/base/control_chars.h"
#include "common/base/utf8.h"

namespace tolvenar {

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
