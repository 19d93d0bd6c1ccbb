#pragma once
// Two-way sync of the event file with a folder of calendar files (one event
// a file, the layout sync engines and calendar programs read and write),
// from a record of what both sides held after the last sync.

#include <ctime>
#include <string>
#include <vector>

#include "common/storage/file_system.h"
#include "common/storage/folder.h"
#include "common/time/calendar.h"
#include "ical/sync_record.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

/// Where one event stands: held here (the event file) and there (the folder)
/// at the last sync and now, and whether a file that holds it there now is
/// new or changed since the last sync.
struct SyncSides {
  bool here_before = false;
  bool here_now = false;
  bool there_before = false;
  bool there_now = false;
  bool there_changed = false;
};

/// What the sync does with one event.
enum class SyncAction {
  kNone,         ///< both sides agree
  kWriteThere,   ///< new here: a file is written
  kRemoveHere,   ///< deleted there: the record goes
  kAddHere,      ///< new there: the record is added
  kRemoveThere,  ///< deleted here, its file unchanged: the file goes
  kKeepThere,    ///< deleted here, its file changed there: the changed one comes back
};

/// The rule for one event.
SyncAction DecideSync(const SyncSides& sides);

/// What a sync did.
struct SyncResult {
  int added_here = 0;
  int removed_here = 0;
  int written_there = 0;
  int removed_there = 0;
  int left_out = 0;                ///< records whose day number is no date
  std::vector<std::string> lines;  ///< what was skipped or kept twice (not yet made safe)
};

/// Makes the event file of files and the folder hold the same events. The
/// event file's lock and the folder's are held for the whole run. Every file
/// written is written whole before it takes its name; the event file is
/// rewritten before the folder's files take their names, the record last, so
/// that a run cut short at any point converges with the next one. data_file
/// names the event file in the record; a folder whose record names another is
/// refused, and so is a record of events held here when the event file is
/// gone. A side that holds none of the events it held at the last sync while
/// the other would lose some is refused unless force_delete. A file of the
/// folder that held events and cannot be read now keeps them here; a file
/// that holds more than the events deleted here loses only theirs. now is
/// the moment of the sync. Throws Failure: before anything has changed when
/// the message says "nothing was changed".
SyncResult SyncWithFolder(FileSystem& files, const std::string& data_file, Folder& folder,
                          std::time_t now, bool force_delete = false);

}  // namespace tolvenar::ical
