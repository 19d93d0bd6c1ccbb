#pragma once
// UTF-8, the character set of the terminal, the environment and the files of
// other programs: decoding one character at a time, strictly, and encoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvenar {

/// One character decoded from UTF-8 text.
struct Utf8Char {
  char32_t code_point = 0;
  /// The bytes it takes; 0 where the bytes form no well-formed character (a
  /// byte that cannot start one, a sequence cut short, an overlong form, a
  /// surrogate, a code point past U+10FFFF).
  size_t length = 0;
};

/// Whether a byte continues a character (10xxxxxx) rather than starting one.
constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
constexpr bool IsUtf8Continuation(char byte) {
  return IsUtf8Continuation(static_cast<unsigned char>(byte));
}

/// The length of the character that a byte starts: 1 for ASCII, 2 to 4 for
/// a lead byte, 0 for a byte that cannot start a character.
size_t Utf8LengthOf(unsigned char lead);

/// The character that starts at text[pos] (pos < text.size()).
Utf8Char DecodeUtf8At(std::string_view text, size_t pos);

/// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace tolvenar
