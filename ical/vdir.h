#pragma once
// The event table as a directory of iCalendar files, one event a file named by
// its UID: the layout ("vdir") that sync engines and calendar programs read
// and write, so that the events reach a CalDAV server through one of them.

#include <ctime>
#include <string>
#include <vector>

#include "common/event_file.h"
#include "ical/import.h"

namespace tolvenar::ical {

/// The largest file a directory import reads, in bytes.
inline constexpr size_t kMaxVdirFileBytes = 1 << 20;
/// The most .ics files a directory may hold for an import or an export.
inline constexpr size_t kMaxVdirFiles = 10000;

/// What an export into a directory did.
struct VdirExport {
  int exported = 0;                ///< events the directory holds now
  int written = 0;                 ///< files written (new or changed)
  int removed = 0;                 ///< files of events the table no longer holds
  int left_out = 0;                ///< records whose day number is no date
  std::vector<std::string> lines;  ///< a line for each file left alone, and why
};

/// Makes the directory (created when missing, one level) hold the table's
/// events, one "UID.ics" file per event, each written atomically. A file that
/// already holds its event stays as it is; an event that another file of the
/// directory holds already (one changed on another device and synced back) gets
/// no second file. Removes only files of events the table no longer holds that
/// carry this program's UID and product identifier; a file of an event that was
/// changed elsewhere is left alone. Throws Failure.
VdirExport ExportToVdir(const EventTable& table, const std::string& directory, std::time_t now);

/// The events of the .ics files of a directory, in the order of their names
/// (files whose names start with "." are not read). A file that cannot be read
/// or holds no calendar becomes an event without a record that says so. Throws
/// Failure when the directory cannot be read. now is the moment of the import.
std::vector<CalendarEvent> ReadVdir(const std::string& directory, std::time_t now);

}  // namespace tolvenar::ical
