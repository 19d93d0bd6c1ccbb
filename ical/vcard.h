#pragma once
// The birthdays and anniversaries of an address book (vCard 2.1, 3.0 and 4.0)
// as events of the event table.

#include <ctime>
#include <string_view>
#include <vector>

#include "ical/import.h"

namespace tolvenar::ical {

/// True when the text is a vCard file: its first line that is not blank (after
/// a byte order mark; UTF-16 read as such) is BEGIN:VCARD, in any letter case.
bool IsContactsText(std::string_view text);

/// For every contact of a vCard text, in the order they stand, its birthday
/// (BDAY), its anniversaries (ANNIVERSARY, X-ANNIVERSARY,
/// X-EVOLUTION-ANNIVERSARY, and an X-ABDATE labelled as one) and its other
/// labelled dates (an X-ABDATE whose X-ABLabel is the user's own words, the
/// label as the event's text), as yearly events of the contact's name; a
/// contact with none of these gives nothing. A contact that cannot be read is
/// an event with its line and the cause as its problem. Throws Failure when
/// not one contact can be read; source names the text then.
CalendarContent ReadContacts(std::string_view text, std::string_view source);

/// The events of a text that is either a vCard file or an iCalendar calendar
/// (read as ReadCalendar reads it, with now the moment of the import), in
/// UTF-8 or UTF-16 with a byte order mark. Throws Failure for a text that is
/// neither, saying why.
CalendarContent ReadEventsOf(std::string_view text, std::string_view source, std::time_t now);

}  // namespace tolvenar::ical
