#include "ical/calendar_format.h"

namespace tolvenar::ical {

std::string EventWording(std::string_view event_text, std::string_view person_text) {
  std::string before;
  std::string after = " ";
  if (event_text == "taxes") {
    before = "the ";
    after = " for ";
  } else if (event_text == "anniversary" || event_text == "birthday") {
    before = "the ";
    after = " of ";
  }
  std::string wording = before;
  wording += event_text;
  wording += after;
  wording += person_text;
  return wording;
}

}  // namespace tolvenar::ical
