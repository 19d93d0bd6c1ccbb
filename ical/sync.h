#pragma once
// Two-way sync of the event file with a folder of calendar files (one event
// a file, the layout sync engines and calendar programs read and write),
// from a record of what both sides held after the last sync.

#include <compare>
#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/storage/event_file.h"
#include "common/storage/file_system.h"
#include "common/storage/folder.h"
#include "common/time/calendar.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

/// The record's name in the folder: hidden and not ending in ".ics", so that
/// sync engines and calendar programs pass it over.
inline constexpr std::string_view kSyncRecordName = ".tolvenar-sync";
/// The largest record that is read: as much as both sides within their own
/// bounds make. Each key stands once in it, its words hardly encoded, and
/// every other text of it (names, UIDs, summaries) comes from the folder's
/// files; no text grows more than three times when it is encoded, and no
/// file's line takes more than 1 KiB besides its texts.
inline constexpr size_t kMaxSyncRecordBytes =
    3 * (kMaxFileSize + kMaxVdirBytes) + kMaxVdirFiles * 1024;

/// An event as the sync knows it: its day and the words the report prints
/// for its texts (code page 437), as the import tells events apart: "Dentist"
/// of "me" and "Dentist me" of nobody are one event.
struct SyncKey {
  DayNumber day_number = 0;
  std::string words;
  auto operator<=>(const SyncKey&) const = default;
};

/// The key of a record.
SyncKey KeyOfRecord(const EventRecord& record);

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

/// A file of the folder as the record knows it.
struct SyncedFile {
  size_t size = 0;
  uint64_t hash = 0;              ///< StableHash of its bytes
  std::vector<std::string> uids;  ///< the UIDs of its events
  std::vector<SyncKey> keys;      ///< the events it stands for, sorted
  /// The summaries of its one-off events that have a record, sorted: a feed
  /// that gives a yearly day as one file a year is taken as one when one
  /// of its files changes.
  std::vector<std::string> one_offs = {};
  bool operator==(const SyncedFile&) const = default;
};

/// What both sides held after a sync.
struct SyncRecord {
  std::string data_file;                    ///< the event file it belongs to
  std::vector<SyncKey> here;                ///< sorted, each once
  std::map<std::string, SyncedFile> files;  ///< by name
  bool operator==(const SyncRecord&) const = default;
};

/// The record as its file holds it.
std::string FormatSyncRecord(const SyncRecord& record);

/// The record of a file's text; nullopt when the text is not one.
std::optional<SyncRecord> ParseSyncRecord(std::string_view text);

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
