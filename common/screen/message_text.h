#pragma once
// Texts from outside (a calendar's summary, a command's output) as a message
// may show them on a terminal.

#include <string>
#include <string_view>

namespace tolvenar {

/// True for a character that would make a printed line show other than it
/// holds: a control character (C0, DEL and the C1 range U+0080 to U+009F,
/// which terminals take as the start of escape sequences), the line and
/// paragraph separators U+2028 and U+2029, and a format character (Unicode's
/// category Cf: the bidirectional controls such as U+202E and U+2066 to
/// U+2069, the zero-width characters U+200B to U+200F, the soft hyphen).
bool HidesOrMovesText(char32_t code_point);

/// The UTF-8 text with every character for which HidesOrMovesText holds
/// replaced by "?", and every byte that is not part of a well-formed UTF-8
/// character by U+FFFD, so that printing it cannot move the cursor, change a
/// window's title, clear the screen, or reorder or hide what the line shows.
std::string SafeForTerminal(std::string_view utf8);

}  // namespace tolvenar
