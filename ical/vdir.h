#pragma once
// The event table as a directory of iCalendar files, one event a file named by
// its UID: the layout ("vdir") that sync engines and calendar programs read
// and write, so that the events reach a CalDAV server through one of them.

#include <ctime>
#include <string>
#include <vector>

#include "common/storage/event_file.h"
#include "ical/import.h"

namespace tolvenar::ical {

/// The largest file a directory import reads, in bytes.
inline constexpr size_t kMaxVdirFileBytes = 1 << 20;
/// The most bytes of .ics files an import or an export reads from a
/// directory in all: as much as one calendar.
inline constexpr size_t kMaxVdirBytes = kMaxCalendarSize;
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
/// events, one "UID.ics" file per event, each written atomically. The files of
/// the directory are matched to the events by what they hold, not by their
/// names: a file is this program's when it carries its product identifier and
/// one event with its UID whose record still gives that UID, under whatever
/// name a sync engine saved it. Such a file stays as it is while the table
/// holds its event and is removed when it does not. An event that another file
/// of the directory holds already (one changed on another device and synced
/// back) gets no second file, and a file changed elsewhere is left alone with
/// a line. Only regular files are written or removed, never through a link and
/// never the event file or its lock. Throws Failure.
VdirExport ExportToVdir(const EventTable& table, const std::string& directory, std::time_t now);

/// The events of the .ics files of a directory, in the order of their names
/// (files whose names start with "." are not read), and the count of their
/// lines that could not be read. A file that cannot be read or holds no
/// calendar becomes an event without a record that says so. Throws Failure
/// when the directory cannot be read or its files hold more than
/// kMaxVdirBytes. now is the moment of the import.
CalendarContent ReadVdir(const std::string& directory, std::time_t now);

}  // namespace tolvenar::ical
