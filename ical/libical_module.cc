#include "ical/libical_module.h"

extern "C" __attribute__((visibility("default"))) const TolvenarLibicalModule*
tolvenar_libical_module() {
  static const TolvenarLibicalModule table = [] {
    // A calendar that libical cannot read must give a message, never an abort.
    icalerror_set_errors_are_fatal(0);
    TolvenarLibicalModule made;
#define TOLVENAR_LIBICAL_TAKE(result, name, parameters, arguments) made.name = &::name;
    TOLVENAR_LIBICAL_FUNCTIONS(TOLVENAR_LIBICAL_TAKE)
#undef TOLVENAR_LIBICAL_TAKE
    return made;
  }();
  return &table;
}
