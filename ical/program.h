#pragma once
// tolvenar-ical: the event file to and from iCalendar calendars.

#include <ctime>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/storage/file_system.h"
#include "ical/import.h"

namespace tolvenar::ical {

/// How every line the program prints on standard error begins.
inline constexpr std::string_view kMessagePrefix = "tolvenar-ical: ";

/// Prints one line (without its line end) to stream, after kMessagePrefix
/// when with_prefix, with its control characters replaced: every line the
/// program prints goes through here, so that no text from a file or a folder
/// reaches the terminal as an escape sequence.
void PrintLine(std::ostream& stream, std::string_view line, bool with_prefix);

/// The core of every import: adds events (read from a calendar, an address
/// book, a directory of calendars or any other source) to the event file of
/// files, holding the writing lock. Events that the file holds already (the
/// same day and report words), that it could not read back, or that find no
/// room among its 400 are skipped; the rest are added, the table sorted and
/// the file written once (not at all when nothing was added). Prints a line
/// for each event skipped and the counts to out, a failure to err. 0 when the
/// import ran, 1 when it failed (another run holding the lock, say) and wrote
/// nothing.
int AddEventsToFile(FileSystem& files, const std::vector<CalendarEvent>& events, std::ostream& out,
                    std::ostream& err);

/// Adds the events of a calendar text, or the birthdays and anniversaries of a
/// vCard text (read from source), to the event file of files, as
/// AddEventsToFile does; now is the moment of the import.
int ImportCalendar(FileSystem& files, std::string_view calendar_text, std::string_view source,
                   std::ostream& out, std::ostream& err, std::time_t now);

/// The program: args are the words after its name ("export [FILE]", "import
/// FILE", "export --dir DIR", "import --dir DIR", "--help"), files the
/// directory of the event file (the current one: a file to write is compared
/// with the event file there), in the standard input that "import -" reads,
/// now the time of the run. Returns the exit status: 0, 1 for a failure, 2
/// for a command it does not know.
int RunIcal(const std::vector<std::string>& args, FileSystem& files, std::istream& in,
            std::ostream& out, std::ostream& err, std::time_t now);

}  // namespace tolvenar::ical
