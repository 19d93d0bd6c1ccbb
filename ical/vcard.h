#pragma once
// The birthdays and anniversaries of an address book (vCard 2.1, 3.0 and 4.0)
// as events of the event table.

#include <ctime>
#include <string_view>
#include <vector>

#include "ical/import.h"

namespace tolvenar::ical {

/// True when the text is a vCard file: its first line that is not blank (after
/// a byte order mark) is BEGIN:VCARD, in any letter case.
bool IsContactsText(std::string_view text);

/// For every contact of a vCard text, in the order they stand, its birthday
/// (BDAY) and its anniversaries (ANNIVERSARY, X-ANNIVERSARY,
/// X-EVOLUTION-ANNIVERSARY, and X-ABDATE labelled as one), as yearly events of
/// the contact's name; a contact with none of these gives nothing. Throws
/// Failure when not one contact can be read; source names the text then.
std::vector<CalendarEvent> ReadContacts(std::string_view text, std::string_view source);

/// The events of a text that is either a vCard file or an iCalendar calendar
/// (read as ReadCalendar reads it, with now the moment of the import).
CalendarContent ReadEventsOf(std::string_view text, std::string_view source, std::time_t now);

}  // namespace tolvenar::ical
