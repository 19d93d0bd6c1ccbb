#pragma once
// The folder's files as the sync reads them, other programs' among them:
// what they stand for, why one no longer can be read, and what is left of
// one once the events deleted here are taken out.

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ical/calendar_format.h"
#include "ical/import.h"
#include "ical/sync_record.h"

namespace tolvenar::ical {

/// The keys of the events of a file that have a record.
std::vector<SyncKey> KeysOf(const std::vector<CalendarEvent>& events);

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
