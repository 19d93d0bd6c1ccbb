#include "ical/respell_module.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/// One of ICU's transliterators, or nullptr when ICU has no such rules.
icu::Transliterator* MakeTransliterator(const char* id) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Transliterator* made = icu::Transliterator::createInstance(id, UTRANS_FORWARD, status);
  if (U_FAILURE(status)) {
    delete made;
    return nullptr;
  }
  return made;
}

// Each is made on first use (it loads its rules then).
icu::Transliterator* AnyToLatin() {
  static icu::Transliterator* const transliterator = MakeTransliterator("Any-Latin");
  return transliterator;
}
icu::Transliterator* LatinToAscii() {
  static icu::Transliterator* const transliterator = MakeTransliterator("Latin-ASCII");
  return transliterator;
}
icu::Transliterator* TitleCase() {
  static icu::Transliterator* const transliterator = MakeTransliterator("Any-Title");
  return transliterator;
}

/// True when the text holds letters and none of them has a letter case (Han,
/// kana, Hangul, Arabic, Hebrew and other scripts without capitals).
bool IsOfCaselessScript(const icu::UnicodeString& text) {
  bool letters = false;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (u_hasBinaryProperty(c, UCHAR_CASED)) return false;
    letters |= u_isalpha(c) != 0;
  }
  return letters;
}

/// The Latin spelling of a UTF-8 text (any script to Latin, then Latin to
/// ASCII), or the text itself; after is the character that follows it (0 at
/// the end of its text).
std::string InLatin(std::string_view text, char32_t after) {
  icu::Transliterator* to_latin = AnyToLatin();
  icu::Transliterator* to_ascii = LatinToAscii();
  if (to_latin == nullptr || to_ascii == nullptr) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString latin = source;
  to_latin->transliterate(latin);
  // To ASCII a character at a time, so that a capital spelled in two letters
  // takes the case of what follows it: "Thr\u00e1insson", "THRAINSSON".
  icu::UnicodeString ascii;
  for (int32_t i = 0; i < latin.length();) {
    const UChar32 c = latin.char32At(i);
    const int32_t next = latin.moveIndex32(i, 1);
    icu::UnicodeString spelled(c);
    to_ascii->transliterate(spelled);
    const UChar32 following =
        next < latin.length() ? latin.char32At(next) : static_cast<UChar32>(after);
    if (u_isupper(c) && spelled.countChar32() > 1 && u_islower(following)) {
      spelled.toTitle(nullptr, icu::Locale::getRoot());
    }
    ascii += spelled;
    i = next;
  }
  // A script without capitals spells words that begin with one: "Zhang Wei".
  if (TitleCase() != nullptr && IsOfCaselessScript(source)) TitleCase()->transliterate(ascii);
  std::string spelled;
  ascii.toUTF8String(spelled);
  return spelled;
}

char* InLatinBuffer(const char* text, size_t size, uint32_t after, size_t* latin_size) {
  try {
    const std::string latin = InLatin(std::string_view(text, size), static_cast<char32_t>(after));
    char* buffer = static_cast<char*>(std::malloc(latin.size() + 1));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, latin.data(), latin.size());
    buffer[latin.size()] = '\0';
    *latin_size = latin.size();
    return buffer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const TolvenarRespellModule*
tolvenar_respell_module() {
  static const TolvenarRespellModule table = {&InLatinBuffer};
  return &table;
}
