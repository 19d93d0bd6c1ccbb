// For the builds that link libical and ICU in (the tests, the fuzz targets,
// -DTOLVENAR_ICAL_STATIC=ON): the respelling called directly, no module.

#include "ical/respell_module.h"

namespace tolvenar {

std::string InLatin(std::string_view text, char32_t after) {
  return InLatinThrough(*tolvenar_respell_module(), text, after);
}

}  // namespace tolvenar
