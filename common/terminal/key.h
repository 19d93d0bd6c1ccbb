#pragma once
// The keys the programs read.

#include <string>
#include <string_view>

namespace tolvenar {

/// A key as the programs see it: one character ("\r" for Enter), or "\0" followed
/// by the scan code for an extended key.
using Key = std::string;

/// Scan codes of the extended keys, as the PC keyboard gives them: a key held
/// with Ctrl or Alt has a code of its own, and Shift leaves the cursor keys as
/// they are.
namespace scan {
inline constexpr char kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                      kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83;
/// F1 to F10 run on from 59; F11 and F12 came later and have codes of their own.
inline constexpr char kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                      kF8 = 66, kF9 = 67, kF10 = 68, kF11 = static_cast<char>(133),
                      kF12 = static_cast<char>(134);
inline constexpr char kShiftTab = 15;
inline constexpr char kCtrlUp = static_cast<char>(141), kCtrlDown = static_cast<char>(145);
inline constexpr char kAltUp = static_cast<char>(152), kAltDown = static_cast<char>(160);
/// An extended key that has no code of its own on the PC: Alt with a
/// character beyond ASCII, with a control character or with the blank.
inline constexpr char kOther = static_cast<char>(0xFE);
}  // namespace scan

/// The extended key with the given scan code.
inline Key ExtendedKey(char code) { return Key{'\0', code}; }

/// Follows the NUL of a foreign key, where an extended key has its scan code.
inline constexpr char kForeignMark = static_cast<char>(0xFF);

/// The key of something typed that is no byte of code page 437: a character
/// the page lacks, or bytes that form no UTF-8 character. It holds the bytes
/// as they came, after NUL and kForeignMark.
inline Key ForeignKey(std::string_view typed) {
  Key key{'\0', kForeignMark};
  key += typed;
  return key;
}

/// True for a key made by ForeignKey.
inline bool IsForeignKey(const Key& key) {
  return key.size() > 2 && key[0] == '\0' && key[1] == kForeignMark;
}

}  // namespace tolvenar
