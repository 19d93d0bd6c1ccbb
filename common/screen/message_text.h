#pragma once
// Texts from outside (a calendar's summary, a command's output) as a message
// may show them on a terminal.

#include <string>
#include <string_view>

namespace tolvenar {

/// The UTF-8 text with every control character (C0, DEL and the C1 range
/// U+0080 to U+009F, which terminals take as the start of escape sequences)
/// replaced by "?", and every byte that is not part of a well-formed UTF-8
/// character by U+FFFD, so that printing it cannot move the cursor, change a
/// window's title or clear the screen.
std::string SafeForTerminal(std::string_view utf8);

}  // namespace tolvenar
