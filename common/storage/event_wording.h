#pragma once
// The words the reminder report prints for an event: those the report, the
// export and the sync all use.

#include <string>
#include <string_view>

namespace tolvenar {

/// The texts that stand before and after an event's own text on its report
/// row, the person's text following: "the " and " of " for a birthday or an
/// anniversary, "the " and " for " for the taxes, else nothing and a blank.
struct EventWording {
  std::string_view before;
  std::string_view after;
};

/// The wording of an event text.
EventWording WordingFor(std::string_view event_text);

/// The words the report prints for an event and its person: "the birthday of
/// Ann", "the anniversary of ...", "the taxes for ...", or the own text, a
/// blank and the person.
std::string EventWords(std::string_view event_text, std::string_view person_text);

}  // namespace tolvenar
