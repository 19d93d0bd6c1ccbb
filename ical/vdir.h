#pragma once
// The event table as a directory of iCalendar files, one event a file named by
// its UID: the layout ("vdir") that sync engines and calendar programs read
// and write, so that the events reach a CalDAV server through one of them.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/storage/event_file.h"
#include "common/storage/folder.h"
#include "ical/import.h"

namespace tolvenar::ical {

/// The largest file a directory import or a sync reads, in bytes: as much
/// as one calendar, since the event of one long record within the event
/// file's bound is written as a file of tens of megabytes (its texts in UTF-8
/// in its summary, its record and its alarms), which must be read back.
inline constexpr size_t kMaxVdirFileBytes = kMaxCalendarSize;
/// The most bytes of .ics files an import or an export reads from a
/// directory in all: as much as one calendar.
inline constexpr size_t kMaxVdirBytes = kMaxCalendarSize;
/// The most .ics files a directory may hold for an import or an export.
inline constexpr size_t kMaxVdirFiles = 10000;
/// The most entries of any kind a directory may hold for them.
inline constexpr size_t kMaxVdirEntries = 4 * kMaxVdirFiles;

/// The names of the folder's .ics files, sorted, without hidden ones (the
/// temporary files of a rewrite among them). Throws Failure when there are
/// more than kMaxVdirFiles.
std::vector<std::string> CalendarFileNames(const Folder& folder);

/// Throws Failure when the files that would be read (those no larger than
/// kMaxVdirFileBytes) hold more than kMaxVdirBytes in all, before any is read.
void CheckTotalSize(const Folder& folder, const std::vector<std::string>& names);

/// Adds the bytes of a file read to the total read from the folder, and
/// throws Failure once that is more than kMaxVdirBytes (files grow while they
/// are read).
void CountTotal(const Folder& folder, const FolderFile& file, size_t& total);

/// The calendar of one event file as the export writes it.
std::string EventFileText(const EventRecord& record, const std::string& uid, std::time_t now);

/// Writes files (name and text) into the folder: each to a temporary file
/// first, all of them made durable, then each renamed to its name and the
/// folder's entries flushed. A failure before the renames leaves the folder
/// as it was. Throws Failure.
void WriteFolderFiles(Folder& folder,
                      const std::vector<std::pair<std::string, std::string>>& files);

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

/// ExportToVdir into a folder opened already. It locks the folder for the
/// run and first removes the temporary files that runs ended while writing
/// left in it.
VdirExport ExportToVdir(const EventTable& table, Folder& folder, std::time_t now);

/// The events of the .ics files of a directory, in the order of their names
/// (files whose names start with "." are not read), and the count of their
/// lines that could not be read. A file that cannot be read or holds no
/// calendar becomes an event without a record that says so. Throws Failure
/// when the directory cannot be read or its files hold more than
/// kMaxVdirBytes. now is the moment of the import.
CalendarContent ReadVdir(const std::string& directory, std::time_t now);

}  // namespace tolvenar::ical
