/*
 * Converts text between code page 437, UTF-8 and the charsets iconv knows, with small helpers for
 * counting, shortening, trimming and percent-encoding. The UTF-8 readers step through
 * NextCharacter, which moves their position only past a well-formed character, and then ask
 * GlyphToCp437 whether the page has it. RespellForCp437 adds InLatin and KeepCp437Characters to
 * these; its result is still UTF-8, so a caller gets page bytes from it through Utf8ToCp437Exact.
 * The functions share no state.
 */
#include "ical/text.h"

#include <iconv.h>

#include <cerrno>

#include "common/base/ascii.h"
#include "common/base/utf8.h"
#include "common/screen/cp437.h"
#include "ical/respell_module.h"

namespace tolvenar {

std::string Cp437TextToUtf8(std::string_view text) {
  std::string out;
  // The cast matters where char is signed: byte 0x82 would otherwise reach the lookup as a
  // negative number.
  for (char c : text) AppendCp437AsUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> Utf8ToCp437Exact(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    std::optional<char32_t> cp = NextCharacter(text, pos);
    if (!cp) return std::nullopt;
    std::optional<unsigned char> c = GlyphToCp437(*cp);
    if (!c) return std::nullopt;
    out += static_cast<char>(*c);
  }
  return out;
}

std::string KeepCp437Characters(std::string_view text, std::vector<std::string>* dropped) {
  std::string kept;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const std::optional<char32_t> cp = NextCharacter(text, pos);
    if (!cp) {
      dropped->emplace_back(text.substr(start, 1));
      // NextCharacter leaves pos in place on a broken byte, so without this step the loop would
      // never end.
      pos = start + 1;
    } else if (!GlyphToCp437(*cp)) {
      dropped->emplace_back(text.substr(start, pos - start));
    } else {
      kept.append(text.substr(start, pos - start));
    }
  }
  return kept;
}

Respelling RespellForCp437(std::string_view text) {
  Respelling result;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const std::optional<char32_t> cp = NextCharacter(text, pos);
    if (!cp) {
      result.dropped.emplace_back(text.substr(start, 1));
      pos = start + 1;
      continue;
    }
    if (GlyphToCp437(*cp)) {
      result.text.append(text.substr(start, pos - start));
      continue;
    }
    // The run of characters the page lacks, spelled together: a script's
    // spelling may depend on the letters around one.
    std::vector<std::string_view> run{text.substr(start, pos - start)};
    size_t end = pos;
    for (size_t next = end; next < text.size();) {
      const size_t at = next;
      const std::optional<char32_t> more = NextCharacter(text, next);
      if (!more || GlyphToCp437(*more)) break;
      run.push_back(text.substr(at, next - at));
      // Moves only once a character has joined the run, so the one that stops it, whether the page
      // has it or it is broken, is left to the outer loop.
      end = next;
    }
    pos = end;
    const std::string_view lacking = text.substr(start, end - start);
    // A copy, because looking ahead moves it; pos must stay at the end of the run or the character
    // after it would be lost.
    size_t after_run = end;
    const std::string latin = InLatin(lacking, NextCharacter(text, after_run).value_or(0));
    std::vector<std::string> still_lacking;
    const std::string kept = KeepCp437Characters(latin, &still_lacking);
    // An empty or unchanged spelling gains nothing, so the whole run counts as dropped.
    if (kept.empty() || latin == lacking) {
      for (std::string_view c : run) result.dropped.emplace_back(c);
      continue;
    }
    // Pictures that have no spelling come back as they were: they are left out.
    for (std::string_view c : run) {
      bool unchanged = false;
      // A character of the run that turns up again among the leftovers of the spelling was not
      // respelled.
      for (const std::string& lacking_still : still_lacking) unchanged |= lacking_still == c;
      (unchanged ? result.dropped : result.respelled).emplace_back(c);
    }
    result.text += kept;
  }
  return result;
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const char* charset) {
  const iconv_t converter = iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // iconv takes a pointer to non-const input, hence the copy.
  std::string in(bytes);
  char* in_at = in.data();
  size_t in_left = in.size();
  char buffer[4096];
  bool ok = true;
  while (in_left > 0) {
    char* out_at = buffer;
    size_t out_left = sizeof buffer;
    const size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    out.append(buffer, static_cast<size_t>(out_at - buffer));
    // E2BIG only means that the buffer is full: its content is already appended, and the next turn
    // goes on from in_at. Other errors, a character cut off at the end among them, fail the whole
    // text.
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(converter);
  if (!ok) return std::nullopt;
  return out;
}

std::string ShortText(std::string_view text) {
  constexpr size_t kShown = 60;
  if (CharacterCount(text) <= kShown) return std::string(text);
  size_t end = 0;
  for (size_t count = 0; end < text.size(); ++end) {
    // Stops at the first byte of character 61, so the cut never splits a character. Continuation
    // bytes do not reach the count.
    if (!IsUtf8Continuation(text[end]) && count++ == kShown) break;
  }
  return std::string(text.substr(0, end)) + "...";
}

std::optional<char32_t> NextCharacter(std::string_view text, size_t& pos) {
  const Utf8Char character = DecodeUtf8At(text, pos);
  // A length of 0 marks a malformed sequence.
  if (character.length == 0) return std::nullopt;
  pos += character.length;
  return character.code_point;
}

int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += !IsUtf8Continuation(c);
  return count;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string PercentEncode(std::string_view text, bool keep_beyond_ascii) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        (keep_beyond_ascii && static_cast<unsigned char>(c) >= 0x80)) {
      out += c;
    } else {
      // Unsigned, so that the shift gives an index from 0 to 15: a comma, 0x2C, gives 2 and 12,
      // written "%2C".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '%') {
      out += text[pos];
      continue;
    }
    // Both digits must lie inside the text: in "a%2" pos is 1 and 1 + 2 reaches the size of 3.
    if (pos + 2 >= text.size()) return std::nullopt;
    const int high = HexDigitValue(text[pos + 1]);
    const int low = HexDigitValue(text[pos + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step passes the "%".
    pos += 2;
  }
  return out;
}

}  // namespace tolvenar
