#pragma once
// Letter case of the ASCII letters alone, whatever the locale: names on disk
// and words in a calendar compare without regard to case this way, and the
// bytes of code page 437 above 127 are left as they are.

#include <string>
#include <string_view>

namespace tolvenar {

/// The lower-case letter for an ASCII capital; every other byte unchanged.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The text with its ASCII capitals in lower case.
inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

}  // namespace tolvenar
