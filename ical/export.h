#pragma once
// The event table as one iCalendar calendar: a yearly all-day event per record.

#include <ctime>
#include <string>

#include "common/storage/event_file.h"

namespace tolvenar::ical {

/// The UID of a record's event: the same in every export of the same record.
/// occurrence counts the records with the same day number and texts before it.
std::string EventUid(const EventRecord& record, int occurrence);

/// A calendar and what went into it.
struct ExportResult {
  std::string calendar;  ///< the iCalendar text, CR LF lines folded
  int exported = 0;      ///< events written
  int left_out = 0;      ///< records whose day number is no date
};

/// One VCALENDAR with one yearly all-day VEVENT per record of the table, in
/// table order; now is the time stamp of the events.
ExportResult ExportCalendar(const EventTable& table, std::time_t now);

}  // namespace tolvenar::ical
