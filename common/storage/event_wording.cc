/*
 * Joins an event's text and its person's text into one phrase, with the connecting words chosen by
 * an exact match on the event.
 */
#include "common/storage/event_wording.h"

namespace tolvenar {

EventWording WordingFor(std::string_view event_text) {
  // Case counts here: "Taxes" gets only the blank.
  if (event_text == "taxes") return {"the ", " for "};
  if (event_text == "anniversary" || event_text == "birthday") return {"the ", " of "};
  return {"", " "};
}

std::string EventWords(std::string_view event_text, std::string_view person_text) {
  const EventWording wording = WordingFor(event_text);
  std::string words(wording.before);
  words += event_text;
  words += wording.after;
  words += person_text;
  return words;
}

}  // namespace tolvenar
