/*
 * Turns the bytes of calendar files into the keys a sync compares, and cuts events out of those
 * bytes again. Events come from ReadCalendar; KeysOf and SetKeys reduce them to sorted keys
 * without duplicates, and JoinFeeds corrects the keys of new and changed files once the whole map
 * is filled, since a summary's fate depends on several files together. WhyUnreadable and ThinOut
 * work on one file's bytes at a time. Component pointers are borrowed from a parsed tree and last
 * only as long as the ComponentPtr that owns its root.
 */
#include "ical/sync_files.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/base/ascii.h"
#include "common/storage/event_file.h"
#include "ical/export.h"

namespace tolvenar::ical {

namespace {

/// The calendars of a parsed text: the root itself, or those it holds.
std::vector<icalcomponent*> CalendarsOf(icalcomponent* root) {
  std::vector<icalcomponent*> calendars;
  // libical hands back a lone calendar as the root itself, but puts several top-level components
  // under an XROOT one, so both shapes are looked at.
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) calendars.push_back(root);
  for (icalcomponent* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
       calendar != nullptr;
       calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
    calendars.push_back(calendar);
  }
  return calendars;
}

/// The components of a calendar of one kind, in order (collected first: a
/// removal while libical walks them would lose its place).
std::vector<icalcomponent*> ComponentsOf(icalcomponent* calendar, icalcomponent_kind kind) {
  std::vector<icalcomponent*> found;
  for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c != nullptr;
       c = icalcomponent_get_next_component(calendar, kind)) {
    found.push_back(c);
  }
  return found;
}

/// A calendar text that holds no more than it did: what the VEVENTs of one
/// event (one UID, its overrides among them) stand for is read from the
/// calendar's own properties and time zones and those components alone.
std::string CalendarOfOne(icalcomponent* calendar, const std::vector<icalcomponent*>& group) {
  // Clones go in, because a property or component has one parent: the source tree stays whole and
  // the new calendar frees its own parts.
  ComponentPtr alone(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  for (icalproperty* property = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY);
       property != nullptr;
       property = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
    icalcomponent_add_property(alone.get(), icalproperty_new_clone(property));
  }
  for (icalcomponent* zone : ComponentsOf(calendar, ICAL_VTIMEZONE_COMPONENT)) {
    icalcomponent_add_component(alone.get(), icalcomponent_new_clone(zone));
  }
  for (icalcomponent* event : group) {
    icalcomponent_add_component(alone.get(), icalcomponent_new_clone(event));
  }
  return CalendarText(alone.get());
}

}  // namespace

std::vector<SyncKey> KeysOf(const std::vector<CalendarEvent>& events) {
  std::vector<SyncKey> keys;
  for (const CalendarEvent& event : events) {
    // An event without a record yields no key, so a file can have events and still stand for
    // nothing.
    if (event.record) keys.push_back(KeyOfRecord(*event.record));
  }
  SortUnique(keys);
  return keys;
}

void SetKeys(const std::vector<CalendarEvent>& events, SyncedFile& file) {
  file.keys = KeysOf(events);
  file.keys_of_uid.clear();
  // file.uids must be filled before this call. With fewer than two UIDs the map stays empty, as
  // file.keys already says it all; clearing it first drops what an earlier call left.
  if (file.uids.size() < 2) return;
  for (const CalendarEvent& event : events) {
    if (event.record) file.keys_of_uid[event.uid].push_back(KeyOfRecord(*event.record));
  }
  for (auto& [uid, keys] : file.keys_of_uid) SortUnique(keys);
}

void JoinFeeds(std::map<std::string, FoundFile>& there, std::time_t now) {
  std::set<std::string> changed_summaries;
  for (const auto& [name, file] : there) {
    if (!file.changed) continue;
    changed_summaries.insert(file.synced.one_offs.begin(), file.synced.one_offs.end());
  }
  // Without a one-off event in a new or changed file no fate can have shifted, and no unchanged
  // file is parsed again.
  if (changed_summaries.empty()) return;
  // Marks an event read again from an unchanged file: it counts towards its summary's fate, but
  // has no place in file.events to correct.
  constexpr size_t kUnchanged = static_cast<size_t>(-1);
  std::vector<CalendarEvent> events;
  // Grows in step with events, so origins[k] belongs to events[k]. The pointers stay good because
  // nothing is added to or taken from the map meanwhile.
  std::vector<std::pair<FoundFile*, size_t>> origins;  // the file, the event's index in it
  for (auto& [name, file] : there) {
    if (file.changed) {
      for (size_t i = 0; i < file.events.size(); ++i) {
        events.push_back(file.events[i]);
        origins.emplace_back(&file, i);
      }
      continue;
    }
    const bool shares = std::any_of(
        file.synced.one_offs.begin(), file.synced.one_offs.end(),
        [&](const std::string& summary) { return changed_summaries.count(summary) > 0; });
    if (!shares || file.unparsed_bytes.empty()) continue;
    try {
      for (CalendarEvent& event : ReadCalendar(file.unparsed_bytes, name, now).events) {
        events.push_back(std::move(event));
        origins.emplace_back(&file, kUnchanged);
      }
    } catch (const UnreadableCalendar&) {
      // Read before, its bytes the same: it cannot get here.
    }
  }
  const std::vector<OneOffFate> fates = YearlyOneOffFates(events);
  std::set<size_t> named;  // the first events of the summaries a line names
  std::set<FoundFile*> touched;
  for (size_t k = 0; k < events.size(); ++k) {
    const auto [file, index] = origins[k];
    if (fates[k].kind != OneOffFate::kDiffers || index == kUnchanged) continue;
    CalendarEvent& event = file->events[index];
    SkipAsOnDifferentDays(&event);
    // Of three changed files with one summary, all three share the same first index: the insert
    // succeeds once, that event keeps its problem for the line, and the other two have theirs
    // cleared.
    if (!named.insert(fates[k].first).second) event.problem.clear();  // no line of its own
    touched.insert(file);
  }
  // Erasing waits until the loop above is done, since origins holds indexes into file->events that
  // an earlier erase would shift.
  for (FoundFile* file : touched) {
    std::erase_if(file->events, [](const CalendarEvent& event) {
      return !event.record && event.problem.empty();
    });
    SetKeys(file->events, file->synced);
  }
}

std::set<std::string> ComponentUids(const std::string& text, bool* holds_any) {
  std::set<std::string> uids;
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(text.c_str()));
  }
  // A text libical cannot parse gives no UIDs and leaves *holds_any as the caller set it; it is
  // never set to false here, so the caller must do that.
  if (!root) return uids;
  for (icalcomponent* calendar : CalendarsOf(root.get())) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
      if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) continue;
      *holds_any = true;
      if (const char* uid = icalcomponent_get_uid(c)) uids.insert(uid);
    }
  }
  return uids;
}

std::string WhyUnreadable(const std::string& bytes, const std::string& unreadable,
                          const std::vector<CalendarEvent>& events,
                          const std::vector<SyncKey>& keys,
                          const std::vector<std::string>& known_uids) {
  // Text that never begins a calendar gets the reader's own reason, not "cut short". Only the
  // first 4096 bytes are searched, in any letter case.
  const bool calendar_begins =
      AsciiLower(bytes.substr(0, 4096)).find("begin:vcalendar") != std::string::npos;
  if (!unreadable.empty() && !calendar_begins) return unreadable;
  std::string_view text = bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  constexpr std::string_view kEnd = "END:VCALENDAR";
  // The length is compared first, as the subtraction would wrap around for a text shorter than the
  // end line.
  if (text.size() < kEnd.size() ||
      !AsciiEqualIgnoringCase(text.substr(text.size() - kEnd.size()), kEnd)) {
    return "it is cut short (it does not end with END:VCALENDAR)";
  }
  if (!unreadable.empty()) return unreadable;
  if (!keys.empty()) return "";
  bool holds_any = false;
  const std::set<std::string> uids = ComponentUids(bytes, &holds_any);
  // With known UIDs a and b and only a still there, b was deleted and the answer is empty. If a
  // alone was known and is now a to-do, every UID is found and a reason follows; the same goes for
  // no known UIDs.
  if (holds_any && !std::all_of(known_uids.begin(), known_uids.end(),
                                [&](const std::string& uid) { return uids.count(uid) > 0; })) {
    return "";
  }
  for (const CalendarEvent& event : events) {
    if (!event.problem.empty()) return event.problem;
  }
  return "it holds no event that " + std::string(kEventFileName) + " can hold";
}

Thinned ThinOut(const std::string& bytes, const std::string& name,
                const std::function<bool(const SyncKey&)>& gone, const Replacement& replace,
                std::time_t now) {
  Thinned thinned;
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(bytes.c_str()));
  }
  if (!root) {
    // Unparsed bytes must not pass for an emptied file, which the default of true would say.
    thinned.nothing_left = false;
    return thinned;
  }
  std::vector<std::tuple<icalcomponent*, SyncKey, std::string>> taken;  // calendar, key, UID
  for (icalcomponent* calendar : CalendarsOf(root.get())) {
    // Grouped within each calendar, so one UID in two calendars makes two groups. An event without
    // a UID is a group of its own.
    std::vector<std::vector<icalcomponent*>> groups;
    std::map<std::string, size_t> group_of_uid;
    for (icalcomponent* event : ComponentsOf(calendar, ICAL_VEVENT_COMPONENT)) {
      const char* uid = icalcomponent_get_uid(event);
      if (uid == nullptr || *uid == '\0') {
        groups.push_back({event});
        continue;
      }
      const auto [at, added] = group_of_uid.emplace(uid, groups.size());
      if (added) groups.emplace_back();
      groups[at->second].push_back(event);
    }
    for (const std::vector<icalcomponent*>& group : groups) {
      std::vector<SyncKey> keys;
      try {
        keys = KeysOf(ReadCalendar(CalendarOfOne(calendar, group), name, now).events);
      } catch (const UnreadableCalendar&) {
        // A group that cannot be read has no keys to judge it by, so it stays in the file.
        continue;
      }
      // all_of is true for no keys at all, so without the first test an event that has no record
      // would be removed. A group with keys A and B of which only A is gone stays whole.
      if (keys.empty() || !std::all_of(keys.begin(), keys.end(), gone)) continue;
      const char* uid = icalcomponent_get_uid(group[0]);
      if (keys.size() == 1 && uid != nullptr && *uid != '\0') {
        // The UID is copied here because the loop below frees the component it points into.
        taken.emplace_back(calendar, keys[0], uid);
      }
      for (icalcomponent* event : group) {
        // Removing only detaches the component; ownership comes back to this code, which has to
        // free it.
        icalcomponent_remove_component(calendar, event);
        icalcomponent_free(event);
      }
      thinned.removed_any = true;
    }
  }
  const bool several = icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT;
  // What stands in the calendars, and beside them (an item without a
  // calendar around it): anything but a time zone is someone's.
  std::vector<icalcomponent*> holders = CalendarsOf(root.get());
  if (several) holders.push_back(root.get());
  for (icalcomponent* holder : holders) {
    for (icalcomponent* c = icalcomponent_get_first_component(holder, ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(holder, ICAL_ANY_COMPONENT)) {
      const icalcomponent_kind kind = icalcomponent_isa(c);
      // Under an XROOT root the walk meets the calendars too; they are passed over because their
      // contents are checked as holders of their own.
      if (kind != ICAL_VTIMEZONE_COMPONENT && kind != ICAL_VCALENDAR_COMPONENT) {
        thinned.nothing_left = false;
      }
    }
  }
  // A root of another kind, such as a bare event, gives no holders, so the loop above saw nothing
  // of it.
  if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT && !several) {
    thinned.nothing_left = false;
  }
  if (thinned.nothing_left) return thinned;
  // libical puts a report in place of a value it cannot read: written back,
  // the value would be gone.
  if (icalcomponent_count_errors(root.get()) > 0) {
    // removed_any may be true by now and text is empty, so a caller has to look at kept_because
    // before using either.
    thinned.kept_because = "it holds items that cannot be read, which a rewrite would lose";
    return thinned;
  }
  for (const auto& [calendar, key, uid] : taken) {
    // Replacements go in only after the checks above, so that they neither count as something left
    // nor reach a file that is to stay as it is. The calendar takes ownership through release().
    if (ComponentPtr event = replace(key, uid)) {
      icalcomponent_add_component(calendar, event.release());
    }
  }
  // Calendars and what stands beside them one after the other, as they
  // stood (libical would wrap them in a root of its own).
  if (several) {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
      thinned.text += CalendarText(c);
    }
  } else {
    thinned.text = CalendarText(root.get());
  }
  return thinned;
}

}  // namespace tolvenar::ical
