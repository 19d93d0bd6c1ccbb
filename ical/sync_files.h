#pragma once
// The folder's files as the sync reads them, other programs' among them:
// what they stand for, why one no longer can be read, and what is left of
// one once the events deleted here are taken out.

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ical/calendar_format.h"
#include "ical/import.h"
#include "ical/sync_record.h"

namespace tolvenar::ical {

/// The keys of the events of a file that have a record.
std::vector<SyncKey> KeysOf(const std::vector<CalendarEvent>& events);

/// A file of the folder as this run found it.
struct FoundFile {
  SyncedFile synced;
  bool changed = false;  ///< new or changed since the record was made
  /// Not read this run (a link, too large, an error): it stands as the
  /// record knows it, and it is neither removed nor taken for deleted.
  bool unread = false;
  /// The events an import reads from it, when it was read this run (new or
  /// changed); those without a record say why.
  std::vector<CalendarEvent> events;
  /// The bytes of a file that is not parsed but holds one-off events: for
  /// when another file of their summaries changes.
  std::string unparsed_bytes;
  /// Why no calendar could be read from it at all; empty when one was.
  std::string unreadable;
};

/// What a file of the events read from it stands for: their keys, and for
/// a file of several UIDs, the keys of each UID.
void SetKeys(const std::vector<CalendarEvent>& events, SyncedFile& file);

/// A feed that gives a yearly day as one file a year, by the import's
/// rule, when a file of it is new or changed: the one-off events of the
/// new and changed files are taken together with those of the same
/// summaries in the files that did not change. Of a summary on the same
/// day every year, each file stands for the one yearly event; of one on
/// different days, no file stands for an event (so none is ever taken for
/// deleted here), and one line says so. A file that did not change keeps
/// what the record says it stands for.
void JoinFeeds(std::map<std::string, FoundFile>& there, std::time_t now);

/// The UIDs of every item of a calendar text, of whatever kind; *holds_any
/// becomes true when it holds any item but time zones.
std::set<std::string> ComponentUids(const std::string& text, bool* holds_any);

/// Why a calendar text that once stood for events (known_uids those of its
/// VEVENTs then) no longer does, for the line that names its file; empty
/// when it still does, or when what it stood for was deleted there. A text
/// whose last line is not the end of a calendar was cut short (a program
/// still writing it, a full disk), whatever libical makes of the rest. A
/// text that still holds every UID it held, as an event the event file
/// cannot hold or as another kind of item, or that holds nothing at all, can
/// no longer be read; one that lost a UID while other items stay had that
/// event deleted.
std::string WhyUnreadable(const std::string& bytes, const std::string& unreadable,
                          const std::vector<CalendarEvent>& events,
                          const std::vector<SyncKey>& keys,
                          const std::vector<std::string>& known_uids);

/// What is left of a file once the events of the keys deleted here are taken
/// out of it.
struct Thinned {
  bool removed_any = false;  ///< some event's components went
  bool nothing_left = true;  ///< it holds nothing but time zones any more
  std::string text;          ///< the rest, when something is left
  /// Why the rest cannot be written back without losing some of it (empty
  /// when it can): the file must then stay as it is.
  std::string kept_because;
};

/// The new version of the event of a key deleted here, under the UID its
/// old one had; nullptr when it has none.
using Replacement = std::function<ComponentPtr(const SyncKey& key, const std::string& uid)>;

/// Takes out of a calendar text the components of each event (the VEVENTs
/// of one UID) all of whose keys are in gone; every other component stays
/// as libical read it, with its properties and parameters. When something
/// else is left, an event of one key that was changed here (replace gives
/// its new version) takes the old one's place in its calendar.
Thinned ThinOut(const std::string& bytes, const std::string& name,
                const std::function<bool(const SyncKey&)>& gone, const Replacement& replace,
                std::time_t now);

}  // namespace tolvenar::ical
