#pragma once
// The events of an iCalendar calendar as records of the event table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_file.h"

namespace tolvenar::ical {

/// The event text and person text a summary stands for (UTF-8).
struct SummaryFields {
  std::string event_text;
  std::string person_text;
  bool operator==(const SummaryFields&) const = default;
};

/// A summary holding "birthday" or "anniversary" (in any letter case) gives
/// that event word, with the rest of the summary as the person: without
/// punctuation and possessive "'s", and without the "the" right before the
/// word and the "of" right after it. Any other summary is the event's own
/// text, trimmed, with no person.
SummaryFields FieldsFromSummary(std::string_view summary);

/// One event of a calendar as the import sees it.
struct CalendarEvent {
  std::string name;                   ///< how messages name it (UTF-8)
  std::optional<EventRecord> record;  ///< the record it stands for, if any
  std::string problem;                ///< why there is no record
};

/// The events of an iCalendar text, in the order they stand. Throws Failure
/// when the text holds no calendar; source names the text in the message.
std::vector<CalendarEvent> ReadCalendar(std::string_view text, std::string_view source);

/// What an import did.
struct ImportCounts {
  int added = 0;
  int skipped = 0;
};

/// Appends to records 1 to count the records of the events that the table does
/// not hold yet (same day number and texts), as long as they fit. Every event
/// that is not added gets a line in *lines saying why.
ImportCounts MergeCalendarEvents(EventTable& table, const std::vector<CalendarEvent>& events,
                                 std::vector<std::string>* lines);

}  // namespace tolvenar::ical
