#include "ical/sync.h"

#include <libical/ical.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <utility>

#include "common/base/failure.h"
#include "ical/calendar_format.h"
#include "ical/export.h"
#include "ical/import.h"
#include "ical/text.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kRecordHeader = "TOLVENAR-SYNC 1";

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

std::string KeyFields(const SyncKey& key) {
  return std::to_string(key.day_number) + " " + Field(key.words);
}

std::optional<SyncKey> ParseKey(std::string_view day, std::string_view words) {
  const std::optional<DayNumber> number = ParseNumber<DayNumber>(day);
  std::optional<std::string> text = ParseField(words);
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
  std::vector<std::string> uids;
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(text.c_str()));
  }
  if (!root) return uids;
  const auto take = [&uids](icalcomponent* calendar) {
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      if (const char* uid = icalcomponent_get_uid(event)) uids.emplace_back(uid);
    }
  };
  if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) take(root.get());
  for (icalcomponent* calendar =
           icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
       calendar != nullptr;
       calendar = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
    take(calendar);
  }
  return uids;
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
};

void SortUnique(std::vector<SyncKey>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

bool Contains(const std::vector<SyncKey>& sorted, const SyncKey& key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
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
  std::string text(kRecordHeader);
  text += "\ndata " + Field(record.data_file) + "\n";
  for (const SyncKey& key : record.here) text += "here " + KeyFields(key) + "\n";
  for (const auto& [name, file] : record.files) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
    text += "file " + Field(name) + " " + std::to_string(file.size) + " " + hash;
    for (const std::string& uid : file.uids) text += " " + Field(uid);
    text += "\n";
    for (const SyncKey& key : file.keys) text += "key " + KeyFields(key) + "\n";
  }
  return text;
}

std::optional<SyncRecord> ParseSyncRecord(std::string_view text) {
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.empty() || lines[0] != kRecordHeader || !lines.back().empty()) return std::nullopt;
  lines.pop_back();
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
      std::optional<SyncKey> key = ParseKey(fields[1], fields[2]);
      if (!key) return std::nullopt;
      if (fields[0] == "here") {
        record.here.push_back(std::move(*key));
      } else if (file != nullptr) {
        file->keys.push_back(std::move(*key));
      } else {
        return std::nullopt;
      }
    } else if (fields[0] == "file" && fields.size() >= 4) {
      std::optional<std::string> name = ParseField(fields[1]);
      const std::optional<size_t> size = ParseNumber<size_t>(fields[2]);
      const std::optional<uint64_t> hash = ParseNumber<uint64_t>(fields[3], 16);
      if (!name || !size || !hash || record.files.count(*name) > 0) return std::nullopt;
      file = &record.files[*name];
      file->size = *size;
      file->hash = *hash;
      for (size_t f = 4; f < fields.size(); ++f) {
        std::optional<std::string> uid = ParseField(fields[f]);
        if (!uid) return std::nullopt;
        file->uids.push_back(std::move(*uid));
      }
    } else {
      return std::nullopt;
    }
  }
  if (!has_data) return std::nullopt;
  SortUnique(record.here);
  for (auto& [name, synced] : record.files) SortUnique(synced.keys);
  return record;
}

namespace {

/// The sync; *changed becomes true once a name in the folder or the event
/// file has changed.
SyncResult Sync(FileSystem& files, const std::string& data_file, Folder& folder, std::time_t now,
                bool* changed) {
  const std::string event_file(kEventFileName);
  // Held until the program ends: no other run changes either side meanwhile.
  if (!files.LockForWriting()) {
    throw Failure(FailureKind::kFile, event_file + " is being changed by another run");
  }
  if (!folder.Lock()) {
    throw Failure(FailureKind::kFile, folder.path() + " is being written by another run");
  }
  folder.RemoveLeftovers();

  // What both sides held after the last sync.
  SyncRecord before;
  const FolderFile record_file = folder.Read(std::string(kSyncRecordName), kMaxSyncRecordBytes);
  const bool first_sync = !record_file.exists;
  if (!first_sync) {
    const std::string record_path = folder.path() + "/" + std::string(kSyncRecordName);
    if (!record_file.problem.empty()) {
      throw Failure(FailureKind::kFile, record_path + " cannot be read: " + record_file.problem);
    }
    std::optional<SyncRecord> parsed = ParseSyncRecord(record_file.bytes);
    if (!parsed) {
      throw Failure(FailureKind::kFile, record_path +
                                            " is not a record of this program (remove it to "
                                            "join the two afresh)");
    }
    before = std::move(*parsed);
    if (before.data_file != data_file) {
      throw Failure(FailureKind::kFile, folder.path() + " is synced with " + before.data_file +
                                            ", not with " + data_file);
    }
  }
  before.data_file = data_file;

  // Here: the event file's records.
  auto table = std::make_unique<EventTable>();
  try {
    LoadEvents(files, *table, nullptr);
  } catch (const Failure& failure) {
    if (failure.kind() != FailureKind::kMissingFile) throw;
    table->count = 0;  // the sync creates the file when there is something to add
  }
  SyncResult result;
  std::map<SyncKey, std::vector<int>> here_now;  // key -> indices of its records
  for (int index = 1; index <= table->count; ++index) {
    if (DayNumberToDate((*table)[index].day_number) == "ERROR") {
      ++result.left_out;
      continue;
    }
    here_now[KeyOfRecord((*table)[index])].push_back(index);
  }

  // There: the folder's files, read whole; only a new or changed one parsed.
  std::map<std::string, FoundFile> there;
  const std::vector<std::string> names = CalendarFileNames(folder);
  CheckTotalSize(folder, names);
  size_t total = 0;
  for (const std::string& name : names) {
    const FolderFile file = folder.Read(name, kMaxVdirFileBytes);
    if (!file.exists) continue;  // removed since the listing
    CountTotal(folder, file, total);
    const auto known = before.files.find(name);
    if (!file.problem.empty()) {
      result.lines.push_back("Left " + name + " alone: " + file.problem + ".");
      if (known != before.files.end()) {
        FoundFile unread;
        unread.synced = known->second;
        unread.unread = true;
        there.emplace(name, std::move(unread));
      }
      continue;
    }
    FoundFile found;
    found.synced.size = file.bytes.size();
    found.synced.hash = HashOf(file.bytes);
    if (known != before.files.end() && known->second.size == found.synced.size &&
        known->second.hash == found.synced.hash) {
      found.synced = known->second;
    } else {
      found.changed = true;
      try {
        found.events = ReadCalendar(file.bytes, name, now).events;
      } catch (const Failure&) {
        found.events.push_back({name, std::nullopt, "it holds no iCalendar calendar", {}});
      }
      found.synced.uids = UidsOf(file.bytes);
      for (const CalendarEvent& event : found.events) {
        if (event.record) found.synced.keys.push_back(KeyOfRecord(*event.record));
      }
      SortUnique(found.synced.keys);
    }
    there.emplace(name, std::move(found));
  }

  // Each event, by the rules.
  std::set<SyncKey> there_before, there_now, there_changed;
  for (const auto& [name, file] : before.files)
    there_before.insert(file.keys.begin(), file.keys.end());
  for (const auto& [name, file] : there) {
    there_now.insert(file.synced.keys.begin(), file.synced.keys.end());
    if (file.changed) there_changed.insert(file.synced.keys.begin(), file.synced.keys.end());
  }
  std::set<SyncKey> all(before.here.begin(), before.here.end());
  for (const auto& [key, indices] : here_now) all.insert(key);
  all.insert(there_before.begin(), there_before.end());
  all.insert(there_now.begin(), there_now.end());
  std::map<SyncKey, SyncAction> actions;
  for (const SyncKey& key : all) {
    const SyncSides sides{Contains(before.here, key), here_now.count(key) > 0,
                          there_before.count(key) > 0, there_now.count(key) > 0,
                          there_changed.count(key) > 0};
    const SyncAction action = DecideSync(sides);
    if (action != SyncAction::kNone) actions[key] = action;
  }
  const auto action_of = [&actions](const SyncKey& key) {
    const auto found = actions.find(key);
    return found == actions.end() ? SyncAction::kNone : found->second;
  };

  // A file changed there whose event was changed or deleted here as well:
  // both versions stay, with a line.
  for (const auto& [name, file] : there) {
    const auto known = before.files.find(name);
    if (!file.changed || known == before.files.end()) continue;
    bool taken_here = false;
    for (const SyncKey& key : file.synced.keys) {
      const SyncAction action = action_of(key);
      taken_here = taken_here || action == SyncAction::kAddHere || action == SyncAction::kKeepThere;
    }
    for (const SyncKey& key : known->second.keys) {
      if (taken_here && Contains(before.here, key) && here_now.count(key) == 0) {
        result.lines.push_back("Kept both versions of " + Named(key) +
                               ": it was changed both here and in " + folder.path() + ".");
        break;
      }
    }
  }

  // The new table: records deleted there go, events new there are added by
  // the import's rules (each once, from the first file that holds it).
  EventTable new_table;
  for (int index = 1; index <= table->count; ++index) {
    const EventRecord& record = (*table)[index];
    if (DayNumberToDate(record.day_number) != "ERROR" &&
        action_of(KeyOfRecord(record)) == SyncAction::kRemoveHere) {
      ++result.removed_here;
      continue;
    }
    new_table.count = static_cast<int16_t>(new_table.count + 1);
    new_table[new_table.count] = record;
  }
  std::vector<CalendarEvent> incoming;
  std::set<SyncKey> taken;
  for (const auto& [name, file] : there) {
    for (const CalendarEvent& event : file.events) {
      if (!event.record) {
        incoming.push_back(event);  // for its line
        continue;
      }
      const SyncKey key = KeyOfRecord(*event.record);
      const SyncAction action = action_of(key);
      if ((action == SyncAction::kAddHere || action == SyncAction::kKeepThere) &&
          taken.insert(key).second) {
        incoming.push_back(event);
      }
    }
  }
  std::vector<std::string> merge_lines;
  result.added_here = MergeCalendarEvents(new_table, incoming, &merge_lines).added;
  result.lines.insert(result.lines.end(), merge_lines.begin(), merge_lines.end());
  const bool here_changed = result.added_here > 0 || result.removed_here > 0;

  // Files to write for events new here (one for each record), each under a
  // UID and a name no file of the folder has.
  std::set<std::string> uids_in_use, names_in_use(names.begin(), names.end());
  for (const auto& [name, file] : there)
    uids_in_use.insert(file.synced.uids.begin(), file.synced.uids.end());
  std::vector<std::pair<std::string, std::string>> to_write;
  std::map<std::string, SyncedFile> written;
  for (const auto& [key, indices] : here_now) {
    if (action_of(key) != SyncAction::kWriteThere) continue;
    int occurrence = 0;
    for (const int index : indices) {
      const EventRecord& record = (*table)[index];
      std::string uid, name;
      do {
        uid = EventUid(record, occurrence++);
        name = uid + ".ics";
      } while (uids_in_use.count(uid) > 0 || names_in_use.count(name) > 0);
      uids_in_use.insert(uid);
      names_in_use.insert(name);
      std::string text = EventFileText(record, uid, now);
      SyncedFile synced{text.size(), HashOf(text), {uid}, {key}};
      written.emplace(name, std::move(synced));
      to_write.emplace_back(name, std::move(text));
    }
  }

  // Files to remove: those all of whose events were deleted here.
  std::vector<std::string> to_remove;
  for (const auto& [name, file] : there) {
    if (file.synced.keys.empty() || file.unread) continue;
    const bool all_deleted =
        std::all_of(file.synced.keys.begin(), file.synced.keys.end(),
                    [&](const SyncKey& key) { return action_of(key) == SyncAction::kRemoveThere; });
    if (all_deleted) to_remove.push_back(name);
  }

  // The record of both sides as they will be.
  SyncRecord after;
  after.data_file = data_file;
  for (int index = 1; index <= new_table.count; ++index) {
    if (DayNumberToDate(new_table[index].day_number) != "ERROR") {
      after.here.push_back(KeyOfRecord(new_table[index]));
    }
  }
  SortUnique(after.here);
  for (const auto& [name, file] : there) {
    if (std::find(to_remove.begin(), to_remove.end(), name) == to_remove.end()) {
      after.files.emplace(name, file.synced);
    }
  }
  after.files.insert(written.begin(), written.end());
  const std::string record_text = FormatSyncRecord(after);
  const bool record_changed = first_sync || record_text != record_file.bytes;

  // Every byte written before any name changes: a full disk or a write error
  // here leaves both sides as they were.
  if (record_changed) to_write.emplace_back(std::string(kSyncRecordName), record_text);
  std::vector<std::string> staged;
  try {
    for (const auto& [name, text] : to_write) staged.push_back(folder.Stage(text));
    folder.Flush(staged);
    if (here_changed) {
      SortEvents(new_table);
      WriteEvents(files, new_table, {1, new_table.count});
    }
  } catch (const Failure&) {
    for (const std::string& temporary : staged) folder.Discard(temporary);
    throw;
  }
  *changed = here_changed;

  // The folder's files take their names, the old ones go, the record last.
  const size_t files_staged = record_changed ? staged.size() - 1 : staged.size();
  try {
    for (size_t i = 0; i < files_staged; ++i) {
      *changed = true;
      folder.Install(staged[i], to_write[i].first);
      staged[i].clear();
    }
    result.written_there = static_cast<int>(files_staged);
    for (const std::string& name : to_remove) {
      *changed = true;
      if (folder.Remove(name)) {
        ++result.removed_there;
      } else {
        result.lines.push_back("Left " + name + " alone: it is not a regular file.");
      }
    }
    if (record_changed) {
      folder.FlushEntries();
      folder.Install(staged.back(), std::string(kSyncRecordName));
      staged.back().clear();
    }
  } catch (const Failure&) {
    for (const std::string& temporary : staged) {
      if (!temporary.empty()) folder.Discard(temporary);
    }
    throw;
  }
  if (record_changed || result.removed_there > 0) folder.FlushEntries();
  return result;
}

}  // namespace

SyncResult SyncWithFolder(FileSystem& files, const std::string& data_file, Folder& folder,
                          std::time_t now) {
  bool changed = false;
  try {
    return Sync(files, data_file, folder, now, &changed);
  } catch (const Failure& failure) {
    if (changed) throw;
    throw Failure(failure.kind(), std::string(failure.what()) + "; nothing was changed");
  }
}

}  // namespace tolvenar::ical
