#include "ical/respell_module.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/// The transliterator from any script to Latin and on to ASCII, made on
/// first use (it loads its rules then), or nullptr when ICU has no such rules.
icu::Transliterator* ToLatin() {
  static icu::Transliterator* const transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Transliterator* made =
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status);
    if (U_FAILURE(status)) {
      delete made;
      return static_cast<icu::Transliterator*>(nullptr);
    }
    return made;
  }();
  return transliterator;
}

/// The Latin spelling of a UTF-8 text, or the text itself.
std::string InLatin(std::string_view text) {
  icu::Transliterator* transliterator = ToLatin();
  if (transliterator == nullptr) return std::string(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  transliterator->transliterate(unicode);
  std::string latin;
  unicode.toUTF8String(latin);
  return latin;
}

char* InLatinBuffer(const char* text, size_t size, size_t* latin_size) {
  try {
    const std::string latin = InLatin(std::string_view(text, size));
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
