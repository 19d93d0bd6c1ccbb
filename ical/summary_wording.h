#pragma once
// The summaries' wording: the event text and the person text that a
// calendar's summary stands for, in the ways writers word birthdays and
// anniversaries.

#include <string>
#include <string_view>

namespace tolvenar::ical {

/// The event text and person text a summary stands for (UTF-8).
struct SummaryFields {
  std::string event_text;
  std::string person_text;
  bool operator==(const SummaryFields&) const = default;
};

/// The record a summary stands for. The export's own wording gives its record
/// back ("the birthday of Ann", "the anniversary of ...", "the taxes for
/// ..."). A summary that names a birthday or an anniversary (in any letter
/// case) and a person in one of the usual ways gives that event of that
/// person, the person's text kept whole: "Birthday of Ann", "Anniversary -
/// Mum & Dad", "Ann's birthday", "Anna (40th birthday)". Own words followed by
/// "of" and a name keep the words as the event's text ("Wedding anniversary
/// of" and "Ann & Bob"). Any other summary is the event's own text, whole and
/// trimmed, with no person.
SummaryFields FieldsFromSummary(std::string_view summary);

/// The person of a summary that a birthday calendar of an address book
/// wrote ("\U0001F382 Leon Green (2000)"): without the pictures and blanks
/// before the name and the year in brackets after it.
std::string_view PersonOfBirthdayCalendar(std::string_view summary);

}  // namespace tolvenar::ical
