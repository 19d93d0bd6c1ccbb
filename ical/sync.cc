#include "ical/sync.h"

#include <libical/ical.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/path.h"
#include "common/time/calendar.h"
#include "ical/calendar_format.h"
#include "ical/export.h"
#include "ical/import.h"
#include "ical/text.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kRecordHeader = "TOLVENAR-SYNC 2";
/// The header of the records the first version wrote, which are still read.
constexpr std::string_view kFirstRecordHeader = "TOLVENAR-SYNC 1";

/// A failure whose message says all, "nothing was changed" among it.
class CompleteFailure : public Failure {
 public:
  explicit CompleteFailure(const std::string& message) : Failure(FailureKind::kFile, message) {}
};

/// A field of the record: "=" and the percent-encoded text, so that no field
/// is empty or holds a blank.
std::string Field(std::string_view text) { return "=" + PercentEncode(text); }

std::optional<std::string> ParseField(std::string_view field) {
  if (!field.starts_with('=')) return std::nullopt;
  return PercentDecode(field.substr(1));
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

/// The words of a key, the rest of their line: only "%", control characters
/// and DEL percent-encoded, so that a record is hardly longer than the texts
/// of the event file it stands for.
std::string WordsField(std::string_view words) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(words.size());
  for (const char c : words) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '%' || b < 0x20 || b == 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ParseWordsField(std::string_view field) {
  if (std::any_of(field.begin(), field.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return std::nullopt;
  }
  return PercentDecode(field);
}

std::optional<SyncKey> ParseKey(std::string_view day, std::optional<std::string> text) {
  const std::optional<DayNumber> number = ParseNumber<DayNumber>(day);
  if (!number || !text) return std::nullopt;
  return SyncKey{*number, std::move(*text)};
}

/// The UTF-8 words of a key, as a message names its event.
std::string Named(const SyncKey& key) { return "\"" + Cp437TextToUtf8(key.words) + "\""; }

uint64_t HashOf(std::string_view bytes) {
  StableHash hash;
  hash.Add(bytes);
  return hash.value();
}

/// The UIDs of the events of a calendar text, in order.
std::vector<std::string> UidsOf(const std::string& text) {
  CalendarIdentifiers ids = ReadCalendarIdentifiers(text);
  ids.uids.insert(ids.uids.end(), ids.nested_uids.begin(), ids.nested_uids.end());
  return ids.uids;
}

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

void SortUnique(std::vector<SyncKey>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

void SortUniqueTexts(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

/// The keys of the events of a file that have a record.
std::vector<SyncKey> KeysOf(const std::vector<CalendarEvent>& events) {
  std::vector<SyncKey> keys;
  for (const CalendarEvent& event : events) {
    if (event.record) keys.push_back(KeyOfRecord(*event.record));
  }
  SortUnique(keys);
  return keys;
}

bool Contains(const std::vector<SyncKey>& sorted, const SyncKey& key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

/// "1 event", "2 events".
std::string EventCount(size_t count) {
  return std::to_string(count) + (count == 1 ? " event" : " events");
}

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
                          const std::vector<std::string>& known_uids) {
  const bool calendar_begins =
      AsciiLower(bytes.substr(0, 4096)).find("begin:vcalendar") != std::string::npos;
  if (!unreadable.empty() && !calendar_begins) return unreadable;
  std::string_view text = bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  constexpr std::string_view kEnd = "END:VCALENDAR";
  if (text.size() < kEnd.size() ||
      !AsciiEqualIgnoringCase(text.substr(text.size() - kEnd.size()), kEnd)) {
    return "it is cut short (it does not end with END:VCALENDAR)";
  }
  if (!unreadable.empty()) return unreadable;
  if (!keys.empty()) return "";
  bool holds_any = false;
  const std::set<std::string> uids = ComponentUids(bytes, &holds_any);
  if (holds_any && !std::all_of(known_uids.begin(), known_uids.end(),
                                [&](const std::string& uid) { return uids.count(uid) > 0; })) {
    return "";
  }
  for (const CalendarEvent& event : events) {
    if (!event.problem.empty()) return event.problem;
  }
  return "it holds no event that " + std::string(kEventFileName) + " can hold";
}

/// The end of the line for a file that cannot be read and stood for events.
std::string EventsStay(const SyncedFile& known) {
  return std::string(known.keys.size() == 1 ? "; its event stays in " : "; its events stay in ") +
         std::string(kEventFileName);
}

/// The calendars of a parsed text: the root itself, or those it holds.
std::vector<icalcomponent*> CalendarsOf(icalcomponent* root) {
  std::vector<icalcomponent*> calendars;
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) calendars.push_back(root);
  for (icalcomponent* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
       calendar != nullptr;
       calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
    calendars.push_back(calendar);
  }
  return calendars;
}

/// The UIDs of every item of a calendar text, of whatever kind; *holds_any
/// becomes true when it holds any item but time zones.
std::set<std::string> ComponentUids(const std::string& text, bool* holds_any) {
  std::set<std::string> uids;
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(text.c_str()));
  }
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
                std::time_t now) {
  Thinned thinned;
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(bytes.c_str()));
  }
  if (!root) {
    thinned.nothing_left = false;
    return thinned;
  }
  std::vector<std::tuple<icalcomponent*, SyncKey, std::string>> taken;  // calendar, key, UID
  for (icalcomponent* calendar : CalendarsOf(root.get())) {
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
        continue;
      }
      if (keys.empty() || !std::all_of(keys.begin(), keys.end(), gone)) continue;
      const char* uid = icalcomponent_get_uid(group[0]);
      if (keys.size() == 1 && uid != nullptr && *uid != '\0') {
        taken.emplace_back(calendar, keys[0], uid);
      }
      for (icalcomponent* event : group) {
        icalcomponent_remove_component(calendar, event);
        icalcomponent_free(event);
      }
      thinned.removed_any = true;
    }
  }
  for (icalcomponent* calendar : CalendarsOf(root.get())) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
      if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT) thinned.nothing_left = false;
    }
  }
  if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT &&
      icalcomponent_isa(root.get()) != ICAL_XROOT_COMPONENT) {
    thinned.nothing_left = false;
  }
  if (thinned.nothing_left) return thinned;
  for (const auto& [calendar, key, uid] : taken) {
    if (ComponentPtr event = replace(key, uid)) {
      icalcomponent_add_component(calendar, event.release());
    }
  }
  // Calendars one after the other, as they stood (libical would wrap them in
  // a root of its own).
  for (icalcomponent* calendar : CalendarsOf(root.get())) thinned.text += CalendarText(calendar);
  return thinned;
}

/// True when the folder is the directory whose lock guards the event file at
/// data_file (the directory of the file its links lead to).
bool IsEventFileDirectory(const Folder& folder, const std::string& data_file) {
  std::string directory = DirectoryOf(data_file);
  if (char* real = realpath(data_file.c_str(), nullptr)) {
    directory = DirectoryOf(real);
    std::free(real);
  }
  struct stat info;
  if (stat(directory.c_str(), &info) != 0) return false;
  const std::optional<struct stat> own = folder.Status(".");
  return own && own->st_dev == info.st_dev && own->st_ino == info.st_ino;
}

}  // namespace

SyncKey KeyOfRecord(const EventRecord& record) {
  return {record.day_number,
          std::string(TrimBlanks(EventWording(record.event_text, record.person_text)))};
}

SyncAction DecideSync(const SyncSides& sides) {
  if (sides.here_now == sides.there_now) return SyncAction::kNone;
  const bool held_both_before = sides.here_before && sides.there_before;
  if (sides.here_now) {
    // Gone there: deleted there when both held it, else new here.
    return held_both_before ? SyncAction::kRemoveHere : SyncAction::kWriteThere;
  }
  if (held_both_before) {
    // Deleted here. A file changed there since is a change that is kept.
    return sides.there_changed ? SyncAction::kKeepThere : SyncAction::kRemoveThere;
  }
  // Only there. Known there alone before (an event the import skipped), it
  // stays so until its file changes.
  if (sides.there_before && !sides.there_changed) return SyncAction::kNone;
  return SyncAction::kAddHere;
}

std::string FormatSyncRecord(const SyncRecord& record) {
  // Each key once, in a table the files refer to by number: a key of an
  // event held on both sides is not written twice.
  std::map<SyncKey, size_t> numbers;
  std::vector<const SyncKey*> table;
  const auto number = [&](const SyncKey& key) {
    const auto [at, added] = numbers.emplace(key, table.size());
    if (added) table.push_back(&at->first);
  };
  const std::set<SyncKey> here(record.here.begin(), record.here.end());
  for (const SyncKey& key : here) number(key);
  for (const auto& [name, file] : record.files) {
    for (const SyncKey& key : file.keys) number(key);
  }
  std::string text(kRecordHeader);
  text += "\ndata " + Field(record.data_file) + "\n";
  for (const SyncKey* key : table) {
    text += "key " + std::to_string(key->day_number) + (here.count(*key) > 0 ? " 1 " : " 0 ") +
            WordsField(key->words) + "\n";
  }
  for (const auto& [name, file] : record.files) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
    text += "file " + Field(name) + " " + std::to_string(file.size) + " " + hash;
    for (const std::string& uid : file.uids) text += " " + Field(uid);
    text += "\n";
    if (!file.keys.empty()) {
      text += "of";
      for (const SyncKey& key : file.keys) text += " " + std::to_string(numbers.at(key));
      text += "\n";
    }
    for (const std::string& summary : file.one_offs) text += "once " + Field(summary) + "\n";
  }
  return text;
}

namespace {

/// The "file" line's fields, into a new entry of record.files; nullptr when
/// they are not one or name a file twice.
SyncedFile* ParseFileLine(const std::vector<std::string_view>& fields, SyncRecord& record) {
  if (fields.size() < 4) return nullptr;
  std::optional<std::string> name = ParseField(fields[1]);
  const std::optional<size_t> size = ParseNumber<size_t>(fields[2]);
  const std::optional<uint64_t> hash = ParseNumber<uint64_t>(fields[3], 16);
  if (!name || !size || !hash || record.files.count(*name) > 0) return nullptr;
  SyncedFile* file = &record.files[*name];
  file->size = *size;
  file->hash = *hash;
  for (size_t f = 4; f < fields.size(); ++f) {
    std::optional<std::string> uid = ParseField(fields[f]);
    if (!uid) return nullptr;
    file->uids.push_back(std::move(*uid));
  }
  return file;
}

/// A record as the first version wrote it: every key in full at each place.
std::optional<SyncRecord> ParseFirstVersion(const std::vector<std::string_view>& lines) {
  SyncRecord record;
  bool has_data = false;
  SyncedFile* file = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = Split(lines[i], ' ');
    if (fields[0] == "data" && fields.size() == 2 && !has_data) {
      std::optional<std::string> data = ParseField(fields[1]);
      if (!data) return std::nullopt;
      record.data_file = std::move(*data);
      has_data = true;
    } else if ((fields[0] == "here" || fields[0] == "key") && fields.size() == 3) {
      std::optional<SyncKey> key = ParseKey(fields[1], ParseField(fields[2]));
      if (!key) return std::nullopt;
      if (fields[0] == "here") {
        record.here.push_back(std::move(*key));
      } else if (file != nullptr) {
        file->keys.push_back(std::move(*key));
      } else {
        return std::nullopt;
      }
    } else if (fields[0] == "once" && fields.size() == 2 && file != nullptr) {
      std::optional<std::string> summary = ParseField(fields[1]);
      if (!summary) return std::nullopt;
      file->one_offs.push_back(std::move(*summary));
    } else if (fields[0] == "file") {
      file = ParseFileLine(fields, record);
      if (file == nullptr) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!has_data) return std::nullopt;
  return record;
}

/// A record as this version writes it: the table of keys, then the files.
std::optional<SyncRecord> ParseSecondVersion(const std::vector<std::string_view>& lines) {
  SyncRecord record;
  if (lines.size() < 2 || !lines[1].starts_with("data ")) return std::nullopt;
  std::optional<std::string> data = ParseField(lines[1].substr(5));
  if (!data) return std::nullopt;
  record.data_file = std::move(*data);
  std::vector<SyncKey> table;
  SyncedFile* file = nullptr;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("key ") && file == nullptr) {
      // "key DAY HELD WORDS": the words are the rest of the line.
      const std::vector<std::string_view> fields = Split(line, ' ');
      if (fields.size() < 4 || (fields[2] != "0" && fields[2] != "1")) return std::nullopt;
      const size_t words_at = 4 + fields[1].size() + 1 + fields[2].size() + 1;
      std::optional<SyncKey> key = ParseKey(fields[1], ParseWordsField(line.substr(words_at)));
      if (!key) return std::nullopt;
      if (fields[2] == "1") record.here.push_back(*key);
      table.push_back(std::move(*key));
      continue;
    }
    const std::vector<std::string_view> fields = Split(line, ' ');
    if (fields[0] == "file") {
      file = ParseFileLine(fields, record);
      if (file == nullptr) return std::nullopt;
    } else if (fields[0] == "of" && fields.size() >= 2 && file != nullptr && file->keys.empty()) {
      for (size_t f = 1; f < fields.size(); ++f) {
        const std::optional<size_t> number = ParseNumber<size_t>(fields[f]);
        if (!number || *number >= table.size()) return std::nullopt;
        file->keys.push_back(table[*number]);
      }
    } else if (fields[0] == "once" && fields.size() == 2 && file != nullptr) {
      std::optional<std::string> summary = ParseField(fields[1]);
      if (!summary) return std::nullopt;
      file->one_offs.push_back(std::move(*summary));
    } else {
      return std::nullopt;
    }
  }
  return record;
}

}  // namespace

std::optional<SyncRecord> ParseSyncRecord(std::string_view text) {
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.empty() || !lines.back().empty()) return std::nullopt;
  lines.pop_back();
  std::optional<SyncRecord> record;
  if (lines[0] == kRecordHeader) {
    record = ParseSecondVersion(lines);
  } else if (lines[0] == kFirstRecordHeader) {
    record = ParseFirstVersion(lines);
  }
  if (!record) return std::nullopt;
  SortUnique(record->here);
  for (auto& [name, synced] : record->files) {
    SortUnique(synced.keys);
    SortUniqueTexts(synced.one_offs);
  }
  return record;
}

namespace {

/// One sync, step by step: what both sides held at the last sync and hold
/// now, what each event's rule says, the new table and the files to write and
/// remove, and then the changes, in the order that lets a run cut short at
/// any point converge with the next one.
class SyncRun {
 public:
  SyncRun(FileSystem& files, const std::string& data_file, Folder& folder, std::time_t now,
          bool force_delete)
      : files_(files),
        data_file_(data_file),
        folder_(folder),
        now_(now),
        force_delete_(force_delete) {}

  /// The sync; *changed becomes true once a name in the folder or the event
  /// file has changed.
  SyncResult Run(bool* changed) {
    TakeLocks();
    ReadRecord();
    ReadHere();
    ReadThere();
    JoinFeeds();
    Decide();
    GuardEmptiedSide();
    SayKeptTwice();
    MakeNewTable();
    PlanRemovals();
    PlanWrites();
    PlanRecord();
    Apply(changed);
    return std::move(result_);
  }

 private:
  /// Held until the program ends: no other run changes either side meanwhile.
  void TakeLocks() {
    if (!files_.LockForWriting()) {
      throw HeldByAnotherRun(kEventFileName);
    }
    // A folder that is the event file's own directory is locked already: its
    // lock is the one on that directory.
    if (!IsEventFileDirectory(folder_, data_file_) && !folder_.Lock()) {
      throw HeldByAnotherRun(folder_.path());
    }
    folder_.RemoveLeftovers();
  }

  /// What both sides held after the last sync; nothing at the first one.
  void ReadRecord() {
    record_file_ = folder_.Read(std::string(kSyncRecordName), kMaxSyncRecordBytes);
    if (record_file_.exists) {
      const std::string record_path = JoinPath(folder_.path(), kSyncRecordName);
      if (!record_file_.problem.empty()) {
        throw RefusedFile(record_path, "read", record_file_.problem);
      }
      std::optional<SyncRecord> parsed = ParseSyncRecord(record_file_.bytes);
      if (!parsed) {
        throw FileInState(record_path,
                          "is not a record of this program (remove it to join the two afresh)");
      }
      before_ = std::move(*parsed);
      if (before_.data_file != data_file_) {
        throw FileInState(folder_.path(),
                          "is synced with " + before_.data_file + ", not with " + data_file_);
      }
    }
    before_.data_file = data_file_;
  }

  /// Here: the event file's records, by key (those whose day number is no
  /// date are left out, and kept as they are).
  void ReadHere() {
    try {
      LoadEvents(files_, *table_, nullptr);
      // A file this program wrote ends with a line end; one that ends in the
      // middle of a line may have been cut short (a full disk, a crash).
      const std::optional<std::string> bytes = files_.Read(kEventFileName);
      here_cut_ = bytes && !bytes->empty() && bytes->back() != '\n';
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kMissingFile) throw;
      // Gone after a sync that left events in it: moved, a typo in the
      // directory, a disk not mounted. Taken for emptied, it would empty the
      // folder, and the server after it.
      if (!before_.here.empty()) {
        throw Failure(FailureKind::kFile, data_file_ + ", which " + folder_.path() +
                                              " was last synced with, is not there");
      }
      table_->count = 0;  // the sync creates the file when there is something to add
    }
    for (int index = 1; index <= table_->count; ++index) {
      if (!IsDate((*table_)[index].day_number)) {
        ++result_.left_out;
        continue;
      }
      here_now_[KeyOfRecord((*table_)[index])].push_back(index);
    }
  }

  /// There: the folder's files, each read whole; only a new or changed one
  /// is parsed.
  void ReadThere() {
    names_ = CalendarFileNames(folder_);
    CheckTotalSize(folder_, names_);
    size_t total = 0;
    for (const std::string& name : names_) {
      const FolderFile file = folder_.Read(name, kMaxVdirFileBytes);
      if (!file.exists) continue;  // removed since the listing
      CountTotal(folder_, file, total);
      const auto known = before_.files.find(name);
      FoundFile found;
      if (!file.problem.empty()) {
        const bool stands_for_events = known != before_.files.end() && !known->second.keys.empty();
        result_.lines.push_back("Left " + name + " alone: " + file.problem +
                                (stands_for_events ? EventsStay(known->second) : "") + ".");
        if (known == before_.files.end()) continue;
        found.synced = known->second;
        found.unread = true;
      } else if (known != before_.files.end() && known->second.size == file.bytes.size() &&
                 known->second.hash == HashOf(file.bytes)) {
        found.synced = known->second;
        if (!found.synced.one_offs.empty()) found.unparsed_bytes = file.bytes;
      } else {
        found = Parsed(name, file.bytes);
        // A file that stood for events and cannot be read now (cut short,
        // emptied, garbage, or an event the event file cannot hold) stands
        // as the record knows it until it can be read or is removed: its
        // events are not taken for deleted there.
        if (known != before_.files.end() && !known->second.keys.empty()) {
          const std::string why = WhyUnreadable(file.bytes, found.unreadable, found.events,
                                                found.synced.keys, known->second.uids);
          if (!why.empty()) {
            result_.lines.push_back("Left " + name + " alone: " + why + EventsStay(known->second) +
                                    ".");
            found = FoundFile{};
            found.synced = known->second;
            found.unread = true;
          } else {
            KeepUnreadableEvents(known->second, file.bytes, found);
          }
        }
      }
      there_.emplace(name, std::move(found));
    }
  }

  /// A file of several events, some of which the event file cannot hold
  /// any more (a rule turned monthly): when it lost events while still
  /// holding every UID it held and nothing new, those events stand there
  /// as they were, and are not taken for deleted there.
  static void KeepUnreadableEvents(const SyncedFile& known, const std::string& bytes,
                                   FoundFile& found) {
    const std::vector<SyncKey>& now = found.synced.keys;
    if (now.size() >= known.keys.size() ||
        !std::includes(known.keys.begin(), known.keys.end(), now.begin(), now.end())) {
      return;
    }
    const auto skipped = std::find_if(
        found.events.begin(), found.events.end(),
        [](const CalendarEvent& event) { return !event.record && !event.problem.empty(); });
    if (skipped == found.events.end()) return;
    bool holds_any = false;
    const std::set<std::string> uids = ComponentUids(bytes, &holds_any);
    if (!std::all_of(known.uids.begin(), known.uids.end(),
                     [&](const std::string& uid) { return uids.count(uid) > 0; })) {
      return;
    }
    found.synced.keys = known.keys;
  }

  /// A new or changed file as the import reads it.
  FoundFile Parsed(const std::string& name, const std::string& bytes) const {
    FoundFile found;
    found.changed = true;
    found.synced.size = bytes.size();
    found.synced.hash = HashOf(bytes);
    try {
      found.events = ReadCalendar(bytes, name, now_).events;
    } catch (const UnreadableCalendar& unreadable) {
      found.events.push_back({name, std::nullopt, unreadable.problem(), {}});
      found.unreadable = unreadable.problem();
    }
    found.synced.uids = UidsOf(bytes);
    found.synced.keys = KeysOf(found.events);
    for (const CalendarEvent& event : found.events) {
      if (event.record && !event.one_off_summary.empty()) {
        found.synced.one_offs.push_back(event.one_off_summary);
      }
    }
    SortUniqueTexts(found.synced.one_offs);
    return found;
  }

  /// A feed that gives a yearly day as one file a year, by the import's
  /// rule, when a file of it is new or changed: the one-off events of the
  /// new and changed files are taken together with those of the same
  /// summaries in the files that did not change. Of a summary on the same
  /// day every year, each file stands for the one yearly event; of one on
  /// different days, no file stands for an event (so none is ever taken for
  /// deleted here), and one line says so. A file that did not change keeps
  /// what the record says it stands for.
  void JoinFeeds() {
    std::set<std::string> changed_summaries;
    for (const auto& [name, file] : there_) {
      if (!file.changed) continue;
      changed_summaries.insert(file.synced.one_offs.begin(), file.synced.one_offs.end());
    }
    if (changed_summaries.empty()) return;
    constexpr size_t kUnchanged = static_cast<size_t>(-1);
    std::vector<CalendarEvent> events;
    std::vector<std::pair<FoundFile*, size_t>> origins;  // the file, the event's index in it
    for (auto& [name, file] : there_) {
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
        for (CalendarEvent& event : ReadCalendar(file.unparsed_bytes, name, now_).events) {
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
      if (!named.insert(fates[k].first).second) event.problem.clear();  // no line of its own
      touched.insert(file);
    }
    for (FoundFile* file : touched) {
      std::erase_if(file->events, [](const CalendarEvent& event) {
        return !event.record && event.problem.empty();
      });
      file->synced.keys = KeysOf(file->events);
    }
  }

  /// Each event, by the rules.
  void Decide() {
    std::set<SyncKey> there_before, there_now, there_changed;
    for (const auto& [name, file] : before_.files) {
      there_before.insert(file.keys.begin(), file.keys.end());
    }
    for (const auto& [name, file] : there_) {
      there_now.insert(file.synced.keys.begin(), file.synced.keys.end());
      if (file.changed) there_changed.insert(file.synced.keys.begin(), file.synced.keys.end());
    }
    std::set<SyncKey> all(before_.here.begin(), before_.here.end());
    for (const auto& [key, indices] : here_now_) all.insert(key);
    all.insert(there_before.begin(), there_before.end());
    all.insert(there_now.begin(), there_now.end());
    for (const SyncKey& key : all) {
      const SyncSides sides{Contains(before_.here, key), here_now_.count(key) > 0,
                            there_before.count(key) > 0, there_now.count(key) > 0,
                            there_changed.count(key) > 0};
      const SyncAction action = DecideSync(sides);
      if (action != SyncAction::kNone) actions_[key] = action;
    }
  }

  /// A side that holds none of the events it held at the last sync (a data
  /// file emptied or replaced, a folder wiped) while the other still holds
  /// some would empty the other one: refused, with nothing changed, unless
  /// the deletions are asked for.
  void GuardEmptiedSide() const {
    if (force_delete_) return;
    std::set<SyncKey> there_before, there_now;
    for (const auto& [name, file] : before_.files) {
      there_before.insert(file.keys.begin(), file.keys.end());
    }
    for (const auto& [name, file] : there_) {
      there_now.insert(file.synced.keys.begin(), file.synced.keys.end());
    }
    const bool here_emptied =
        !before_.here.empty() &&
        std::none_of(before_.here.begin(), before_.here.end(),
                     [this](const SyncKey& key) { return here_now_.count(key) > 0; });
    const bool there_emptied =
        !there_before.empty() &&
        std::none_of(there_before.begin(), there_before.end(),
                     [&](const SyncKey& key) { return there_now.count(key) > 0; });
    size_t lost_there = 0, lost_here = 0;
    for (const auto& [key, action] : actions_) {
      if (action == SyncAction::kRemoveThere) ++lost_there;
      if (action == SyncAction::kRemoveHere) lost_here += here_now_.at(key).size();
    }
    const std::string data(kEventFileName);
    const auto refuse = [&](const std::string& what, size_t lost, const std::string& other) {
      throw CompleteFailure(what + ", and the sync would remove " + EventCount(lost) + " from " +
                            other + "; nothing was changed (tolvenar-ical sync --force-delete " +
                            folder_.path() + " removes them)");
    };
    const std::string emptied = " holds none of the events it held at the last sync";
    if (here_emptied && lost_there > 0) refuse(data + emptied, lost_there, folder_.path());
    if (there_emptied && lost_here > 0) refuse(folder_.path() + emptied, lost_here, data);
    if (here_cut_ && lost_there > 0) {
      refuse(data + " ends in the middle of a line, as a file cut short does", lost_there,
             folder_.path());
    }
  }

  SyncAction ActionOf(const SyncKey& key) const {
    const auto found = actions_.find(key);
    return found == actions_.end() ? SyncAction::kNone : found->second;
  }

  bool ComesHere(const SyncKey& key) const {
    const SyncAction action = ActionOf(key);
    return action == SyncAction::kAddHere || action == SyncAction::kKeepThere;
  }

  /// A line for each file changed there whose event was changed or deleted
  /// here as well, when its new version comes here: both versions stay.
  void SayKeptTwice() {
    for (const auto& [name, file] : there_) {
      const auto known = before_.files.find(name);
      if (!file.changed || known == before_.files.end()) continue;
      const bool comes_here = std::any_of(file.synced.keys.begin(), file.synced.keys.end(),
                                          [this](const SyncKey& key) { return ComesHere(key); });
      if (!comes_here) continue;
      for (const SyncKey& key : known->second.keys) {
        if (Contains(before_.here, key) && here_now_.count(key) == 0) {
          result_.lines.push_back("Kept both versions of " + Named(key) +
                                  ": it was changed both here and in " + folder_.path() + ".");
          break;
        }
      }
    }
  }

  /// The new table: records deleted there go, events new there are added by
  /// the import's rules (each once, from the first file that holds it).
  void MakeNewTable() {
    for (int index = 1; index <= table_->count; ++index) {
      const EventRecord& record = (*table_)[index];
      if (IsDate(record.day_number) && ActionOf(KeyOfRecord(record)) == SyncAction::kRemoveHere) {
        ++result_.removed_here;
        continue;
      }
      new_table_->count = static_cast<int16_t>(new_table_->count + 1);
      (*new_table_)[new_table_->count] = record;
    }
    std::vector<CalendarEvent> incoming;
    std::set<SyncKey> taken;
    for (const auto& [name, file] : there_) {
      for (const CalendarEvent& event : file.events) {
        if (!event.record) {
          incoming.push_back(event);  // for its line
        } else if (const SyncKey key = KeyOfRecord(*event.record);
                   ComesHere(key) && taken.insert(key).second) {
          incoming.push_back(event);
        }
      }
    }
    std::vector<std::string> merge_lines;
    result_.added_here = MergeCalendarEvents(*new_table_, incoming, &merge_lines).added;
    result_.lines.insert(result_.lines.end(), merge_lines.begin(), merge_lines.end());
    here_changed_ = result_.added_here > 0 || result_.removed_here > 0;
  }

  /// A file for each record of an event new here, each under a UID and a
  /// name no file of the folder has.
  void PlanWrites() {
    std::set<std::string> uids_in_use, names_in_use(names_.begin(), names_.end());
    for (const auto& [name, file] : there_) {
      uids_in_use.insert(file.synced.uids.begin(), file.synced.uids.end());
    }
    for (const auto& [key, indices] : here_now_) {
      if (ActionOf(key) != SyncAction::kWriteThere || placed_.count(key) > 0) continue;
      int occurrence = 0;
      for (const int index : indices) {
        const EventRecord& record = (*table_)[index];
        std::string uid, name;
        do {
          uid = EventUid(record, occurrence++);
          name = uid + ".ics";
        } while (uids_in_use.count(uid) > 0 || names_in_use.count(name) > 0);
        uids_in_use.insert(uid);
        names_in_use.insert(name);
        std::string text = EventFileText(record, uid, now_);
        written_.emplace(name, SyncedFile{text.size(), HashOf(text), {uid}, {key}});
        to_write_.emplace_back(name, std::move(text));
      }
    }
  }

  /// The events deleted here that were changed here, as far as that can be
  /// told: an event deleted and one new (of one record) that share their day
  /// or their words, when neither shares them with another. Old key to new.
  std::map<SyncKey, SyncKey> Changes() const {
    std::vector<SyncKey> deleted, fresh;
    for (const auto& [key, action] : actions_) {
      if (action == SyncAction::kRemoveThere) deleted.push_back(key);
      if (action == SyncAction::kWriteThere && here_now_.at(key).size() == 1) fresh.push_back(key);
    }
    const auto alike = [](const SyncKey& a, const SyncKey& b) {
      return a.day_number == b.day_number || a.words == b.words;
    };
    const auto only_one = [&](const SyncKey& key, const std::vector<SyncKey>& among) {
      const SyncKey* found = nullptr;
      for (const SyncKey& other : among) {
        if (!alike(key, other)) continue;
        if (found != nullptr) return static_cast<const SyncKey*>(nullptr);
        found = &other;
      }
      return found;
    };
    std::map<SyncKey, SyncKey> changes;
    for (const SyncKey& old : deleted) {
      const SyncKey* new_one = only_one(old, fresh);
      if (new_one != nullptr && only_one(*new_one, deleted) == &old) changes.emplace(old, *new_one);
    }
    return changes;
  }

  /// The files that hold events deleted here (never one that could not be
  /// read): each event's components are taken out, and the file is removed
  /// when nothing of anyone else is left in it, else written with the rest,
  /// an event changed here in its old one's place (under its UID).
  void PlanRemovals() {
    const auto gone = [this](const SyncKey& key) {
      return ActionOf(key) == SyncAction::kRemoveThere;
    };
    const std::map<SyncKey, SyncKey> changes = Changes();
    const Replacement replace = [&](const SyncKey& key, const std::string& uid) -> ComponentPtr {
      const auto change = changes.find(key);
      if (change == changes.end() || placed_.count(change->second) > 0) return nullptr;
      placed_.insert(change->second);
      return EventComponent((*table_)[here_now_.at(change->second)[0]], uid, now_);
    };
    for (const auto& [name, file] : there_) {
      if (file.unread || std::none_of(file.synced.keys.begin(), file.synced.keys.end(), gone)) {
        continue;
      }
      const FolderFile again = folder_.Read(name, kMaxVdirFileBytes);
      if (!again.exists || !again.problem.empty() || again.bytes.size() != file.synced.size ||
          HashOf(again.bytes) != file.synced.hash) {
        continue;  // changed since it was read: the next sync reads it anew
      }
      const Thinned thinned = ThinOut(again.bytes, name, gone, replace, now_);
      if (!thinned.removed_any) {
        result_.lines.push_back("Left " + name +
                                " alone: the events deleted here cannot be told apart in it.");
      } else if (thinned.nothing_left) {
        to_remove_.insert(name);
      } else {
        FoundFile rest = Parsed(name, thinned.text);
        written_[name] = rest.synced;
        to_write_.emplace_back(name, thinned.text);
      }
    }
  }

  /// The record of both sides as they will be; written only when it differs.
  void PlanRecord() {
    SyncRecord after;
    after.data_file = data_file_;
    for (int index = 1; index <= new_table_->count; ++index) {
      if (IsDate((*new_table_)[index].day_number)) {
        after.here.push_back(KeyOfRecord((*new_table_)[index]));
      }
    }
    SortUnique(after.here);
    for (const auto& [name, file] : there_) {
      if (to_remove_.count(name) == 0) after.files.emplace(name, file.synced);
    }
    for (const auto& [name, file] : written_) after.files[name] = file;
    std::string text = FormatSyncRecord(after);
    // Both sides within their bounds make a record within its own: this
    // cannot fail, and a record that every later sync refused would be worse.
    if (text.size() > kMaxSyncRecordBytes) {
      throw Failure(FailureKind::kInternal, "the record of the sync would be larger than " +
                                                std::to_string(kMaxSyncRecordBytes) + " bytes");
    }
    if (!record_file_.exists || text != record_file_.bytes) record_text_ = std::move(text);
  }

  /// Every byte is written (and made durable) before any name changes, so
  /// that a full disk or a write error leaves both sides as they were; then
  /// the event file is rewritten, the folder's files take their names, the
  /// old ones go, and the record comes last.
  void Apply(bool* changed) {
    std::vector<std::pair<std::string, std::string>> to_stage = to_write_;
    if (record_text_) to_stage.emplace_back(std::string(kSyncRecordName), *record_text_);
    std::vector<std::string> staged;
    const auto discard = [&] {
      for (const std::string& temporary : staged) {
        if (!temporary.empty()) folder_.Discard(temporary);
      }
    };
    try {
      for (const auto& [name, text] : to_stage) staged.push_back(folder_.Stage(text));
      folder_.Flush(staged);
      if (here_changed_) {
        SortEvents(*new_table_);
        WriteEvents(files_, *new_table_, {1, new_table_->count});
        *changed = true;
      }
      for (size_t i = 0; i < to_write_.size(); ++i) {
        *changed = true;
        folder_.Install(staged[i], to_stage[i].first);
        staged[i].clear();
        ++result_.written_there;
      }
      for (const std::string& name : to_remove_) {
        *changed = true;
        if (folder_.Remove(name)) {
          ++result_.removed_there;
        } else {
          result_.lines.push_back("Left " + name + " alone: it is not a regular file.");
        }
      }
      if (record_text_) {
        folder_.FlushEntries();  // the files' names before the record that vouches for them
        folder_.Install(staged.back(), std::string(kSyncRecordName));
        staged.back().clear();
      }
    } catch (const Failure&) {
      discard();
      throw;
    }
    if (*changed || record_text_) folder_.FlushEntries();
  }

  FileSystem& files_;
  const std::string& data_file_;
  Folder& folder_;
  const std::time_t now_;
  const bool force_delete_;

  SyncResult result_;
  FolderFile record_file_;
  SyncRecord before_;
  std::unique_ptr<EventTable> table_ = std::make_unique<EventTable>();
  std::map<SyncKey, std::vector<int>> here_now_;  ///< key -> indices of its records in table_
  std::vector<std::string> names_;                ///< of the folder's .ics files
  std::map<std::string, FoundFile> there_;        ///< by name
  std::map<SyncKey, SyncAction> actions_;         ///< those that are not kNone
  std::unique_ptr<EventTable> new_table_ = std::make_unique<EventTable>();
  bool here_changed_ = false;
  bool here_cut_ = false;  ///< the event file does not end with a line end
  std::vector<std::pair<std::string, std::string>> to_write_;  ///< name, text
  std::map<std::string, SyncedFile> written_;                  ///< the same, as recorded
  std::set<std::string> to_remove_;
  std::set<SyncKey>
      placed_;  ///< new here, put in a file of other items in their old versions' place
  std::optional<std::string> record_text_;  ///< the new record, when it differs
};

}  // namespace

SyncResult SyncWithFolder(FileSystem& files, const std::string& data_file, Folder& folder,
                          std::time_t now, bool force_delete) {
  bool changed = false;
  try {
    return SyncRun(files, data_file, folder, now, force_delete).Run(&changed);
  } catch (const CompleteFailure&) {
    throw;
  } catch (const Failure& failure) {
    if (changed) throw;
    throw Continued(failure, "; nothing was changed");
  }
}

}  // namespace tolvenar::ical
