#pragma once
// The event table as one iCalendar calendar: a yearly all-day event per record.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/storage/event_file.h"
#include "ical/calendar_format.h"

namespace tolvenar::ical {

/// 64-bit FNV-1a: a hash whose value never changes between builds or
/// machines. Each text added ends with a separator, so that "ab" + "c" and
/// "a" + "bc" differ.
class StableHash {
 public:
  void Add(std::string_view text) {
    for (char c : text) {
      value_ ^= static_cast<unsigned char>(c);
      value_ *= 0x100000001b3ULL;
    }
    value_ ^= 0xFF;
    value_ *= 0x100000001b3ULL;
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

/// The UID of a record's event: the same in every export of the same record.
/// occurrence counts the records with the same day number and texts before it.
std::string EventUid(const EventRecord& record, int occurrence);

/// A calendar and what went into it.
struct ExportResult {
  std::string calendar;  ///< the iCalendar text, CR LF lines folded
  int exported = 0;      ///< events written
  int left_out = 0;      ///< records whose day number is no date
};

/// An empty VCALENDAR with the export's own properties (version, product,
/// calendar scale).
ComponentPtr NewExportCalendar();

/// The yearly all-day VEVENT of a record with the given UID, its display
/// alarms at 09:00 local time five days before and on the day; now is its
/// time stamp. nullptr when the record's day number is no date.
ComponentPtr EventComponent(const EventRecord& record, const std::string& uid, std::time_t now);

/// The text of a calendar component: CR LF lines, folded.
std::string CalendarText(icalcomponent* calendar);

/// One VCALENDAR with one yearly all-day VEVENT per record of the table, in
/// table order; now is the time stamp of the events.
ExportResult ExportCalendar(const EventTable& table, std::time_t now);

}  // namespace tolvenar::ical
