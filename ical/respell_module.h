#pragma once
// Spelling in Latin letters, through ICU's transliterator, in a module of its
// own (tolvenar-ical-respell.so) that the program loads the first time it
// respells a name: a run that respells nothing loads no ICU.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

/// The module's table.
struct TolvenarRespellModule {
  /// The Latin spelling (any script to Latin, then Latin to ASCII) of the
  /// size bytes of UTF-8 at text, or the text itself when ICU has no such
  /// rules; after is the character that follows the text (0 at the end of
  /// its text), which tells the case of a capital spelled in two letters:
  /// *latin_size bytes in a buffer from malloc that the caller frees;
  /// nullptr when there is no memory for it.
  char* (*in_latin)(const char* text, size_t size, uint32_t after, size_t* latin_size);
};

/// The module's one entry point: its table.
extern "C" const TolvenarRespellModule* tolvenar_respell_module();

namespace tolvenar {

/// The Latin spelling of a UTF-8 text, or the text itself, through the
/// module (loaded on the first call; a missing module throws ModuleMissing);
/// after is the character that follows the text (0 at the end of its text).
std::string InLatin(std::string_view text, char32_t after);

/// InLatin through the table of a module.
inline std::string InLatinThrough(const TolvenarRespellModule& module, std::string_view text,
                                  char32_t after) {
  size_t size = 0;
  char* latin = module.in_latin(text.data(), text.size(), static_cast<uint32_t>(after), &size);
  if (latin == nullptr) throw std::bad_alloc();
  std::string result(latin, size);
  std::free(latin);
  return result;
}

}  // namespace tolvenar
