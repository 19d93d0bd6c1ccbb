#pragma once
// Text conversions between the event file's code page 437 and the UTF-8 of
// iCalendar files.

#include <optional>
#include <string>
#include <string_view>

namespace tolvenar {

/// The UTF-8 text of a code page 437 text, glyph by glyph.
std::string Cp437TextToUtf8(std::string_view text);

/// The code page 437 text of a UTF-8 text, or nullopt when it is not valid
/// UTF-8 or holds a character that has no glyph in the page.
std::optional<std::string> Utf8TextToCp437(std::string_view text);

/// The text without the blanks, tabs and line ends at its start and end.
std::string_view TrimBlanks(std::string_view text);

/// The text with every byte other than ASCII letters, digits and "-._~"
/// written as "%" and two upper-case hex digits.
std::string PercentEncode(std::string_view text);

/// The text a PercentEncode result stands for, or nullopt when a "%" is not
/// followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace tolvenar
