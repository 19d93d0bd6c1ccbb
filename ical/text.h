#pragma once
// Text conversions between the event file's code page 437 and the UTF-8 of
// iCalendar files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvenar {

/// The UTF-8 text of a code page 437 text, glyph by glyph.
std::string Cp437TextToUtf8(std::string_view text);

/// The code page 437 text of a UTF-8 text, or nullopt when it is not valid
/// UTF-8 or holds a character that has no glyph in the page.
std::optional<std::string> Utf8TextToCp437(std::string_view text);

/// The UTF-8 text without the characters that have no glyph in code page 437
/// (control characters among them) and without the bytes that belong to no
/// well-formed character; each one left out is appended to *dropped.
std::string KeepCp437Characters(std::string_view text, std::vector<std::string>* dropped);

/// The text without the blanks, tabs and line ends at its start and end.
std::string_view TrimBlanks(std::string_view text);

/// The text with every byte other than ASCII letters, digits and "-._~"
/// written as "%" and two upper-case hex digits.
std::string PercentEncode(std::string_view text);

/// The text a PercentEncode result stands for, or nullopt when a "%" is not
/// followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace tolvenar
