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
std::optional<std::string> Utf8ToCp437Exact(std::string_view text);

/// The UTF-8 text without the characters that have no glyph in code page 437
/// (control characters among them) and without the bytes that belong to no
/// well-formed character; each one left out is appended to *dropped.
std::string KeepCp437Characters(std::string_view text, std::vector<std::string>* dropped);

/// The character at text[pos] (pos < text.size()), pos moved past it;
/// nullopt (pos left) where the bytes form no well-formed character.
std::optional<char32_t> NextCharacter(std::string_view text, size_t& pos);

/// A UTF-8 text as code page 437 can hold it: a character the page has stays
/// as it is; each run of characters it lacks is spelled in Latin letters
/// (any script to Latin, then Latin to ASCII: "\u0141" is "L", Cyrillic and
/// Greek spelled out); what even then has no glyph in the page (pictures such
/// as U+1F382, control characters, broken bytes) is left out.
struct Respelling {
  std::string text;                    ///< the UTF-8 text the page can hold
  std::vector<std::string> respelled;  ///< the characters spelled anew, in order
  std::vector<std::string> dropped;    ///< the characters (or bytes) left out, in order
};
Respelling RespellForCp437(std::string_view text);

/// The bytes of a text in a charset iconv knows, as UTF-8; nullopt for a
/// charset it does not know or bytes that are not in it.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const char* charset);

/// A text for a message: its first 60 characters and "..." when it is longer.
std::string ShortText(std::string_view text);

/// The value of a hex digit (either letter case), -1 for another character.
int HexDigitValue(char c);

/// The number of UTF-8 characters of a text (bytes that are no continuation
/// byte).
size_t CharacterCount(std::string_view text);

/// The text without the blanks, tabs and line ends at its start and end.
std::string_view TrimBlanks(std::string_view text);

/// True for the characters TrimBlanks takes away: a blank, a tab, a line end,
/// a form feed or a vertical tab.
bool IsBlank(char c);

/// The text with every byte other than ASCII letters, digits and "-._~"
/// (and, with keep_beyond_ascii, the bytes of characters beyond ASCII)
/// written as "%" and two upper-case hex digits.
std::string PercentEncode(std::string_view text, bool keep_beyond_ascii = false);

/// The text a PercentEncode result stands for, or nullopt when a "%" is not
/// followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace tolvenar
