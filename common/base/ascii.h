#pragma once
// Letter case of the ASCII letters alone, and the ASCII digits, whatever the
// locale: names on disk and words in a calendar compare without regard to case
// this way, and the bytes of code page 437 above 127 are left as they are.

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

/// The capital for an ASCII lower-case letter; every other byte unchanged.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The text with its ASCII lower-case letters as capitals.
inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

/// Whether a byte is one of the digits 0 to 9, whatever the locale.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/// Whether a byte is an ASCII letter or digit.
constexpr bool IsAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c);
}

/// Whether two texts are equal when ASCII letter case is left out.
constexpr bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

/// Whether text begins with start when ASCII letter case is left out.
constexpr bool AsciiStartsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && AsciiEqualIgnoringCase(text.substr(0, start.size()), start);
}

}  // namespace tolvenar
