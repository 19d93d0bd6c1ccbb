#pragma once
// tolvenar-ical: the event file to and from iCalendar calendars.

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "ical/import.h"

namespace tolvenar::ical {

/// Adds the events of a calendar text, or the birthdays and anniversaries of a
/// vCard text (read from source), to the event file of files, holding the
/// writing lock: prints a line for each event skipped and the counts to out, a failure to err. 0
/// when the import ran, 1 when it failed (another run holding the lock, say) and wrote nothing.
int ImportCalendar(FileSystem& files, std::string_view calendar_text, std::string_view source,
                   std::ostream& out, std::ostream& err);

/// The import's part after the reading: adds the events to the event file of
/// files as ImportCalendar does, with the same lines, counts and status.
int ImportCalendarEvents(FileSystem& files, const std::vector<CalendarEvent>& events,
                         std::ostream& out, std::ostream& err);

/// The program: args are the words after its name ("export [FILE]",
/// "import FILE", "export --dir DIR" or "import --dir DIR"), files the
/// directory of the event file, now the time of the export. Returns the exit status.
int RunIcal(const std::vector<std::string>& args, FileSystem& files, std::ostream& out,
            std::ostream& err, std::time_t now);

}  // namespace tolvenar::ical
