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
    for (const std::string& summary : file.one_offs) text += "once " + Field(summary) + "\n";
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
    } else if (fields[0] == "once" && fields.size() == 2 && file != nullptr) {
      std::optional<std::string> summary = ParseField(fields[1]);
      if (!summary) return std::nullopt;
      file->one_offs.push_back(std::move(*summary));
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
  for (auto& [name, synced] : record.files) {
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
  SyncRun(FileSystem& files, const std::string& data_file, Folder& folder, std::time_t now)
      : files_(files), data_file_(data_file), folder_(folder), now_(now) {}

  /// The sync; *changed becomes true once a name in the folder or the event
  /// file has changed.
  SyncResult Run(bool* changed) {
    TakeLocks();
    ReadRecord();
    ReadHere();
    ReadThere();
    JoinFeeds();
    Decide();
    SayKeptTwice();
    MakeNewTable();
    PlanWrites();
    PlanRemovals();
    PlanRecord();
    Apply(changed);
    return std::move(result_);
  }

 private:
  /// Held until the program ends: no other run changes either side meanwhile.
  void TakeLocks() {
    if (!files_.LockForWriting()) {
      throw Failure(FailureKind::kFile,
                    std::string(kEventFileName) + " is being changed by another run");
    }
    if (!folder_.Lock()) {
      throw Failure(FailureKind::kFile, folder_.path() + " is being written by another run");
    }
    folder_.RemoveLeftovers();
  }

  /// What both sides held after the last sync; nothing at the first one.
  void ReadRecord() {
    record_file_ = folder_.Read(std::string(kSyncRecordName), kMaxSyncRecordBytes);
    if (record_file_.exists) {
      const std::string record_path = folder_.path() + "/" + std::string(kSyncRecordName);
      if (!record_file_.problem.empty()) {
        throw Failure(FailureKind::kFile, record_path + " cannot be read: " + record_file_.problem);
      }
      std::optional<SyncRecord> parsed = ParseSyncRecord(record_file_.bytes);
      if (!parsed) {
        throw Failure(FailureKind::kFile, record_path +
                                              " is not a record of this program (remove it to "
                                              "join the two afresh)");
      }
      before_ = std::move(*parsed);
      if (before_.data_file != data_file_) {
        throw Failure(FailureKind::kFile, folder_.path() + " is synced with " + before_.data_file +
                                              ", not with " + data_file_);
      }
    }
    before_.data_file = data_file_;
  }

  /// Here: the event file's records, by key (those whose day number is no
  /// date are left out, and kept as they are).
  void ReadHere() {
    try {
      LoadEvents(files_, *table_, nullptr);
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kMissingFile) throw;
      table_->count = 0;  // the sync creates the file when there is something to add
    }
    for (int index = 1; index <= table_->count; ++index) {
      if (DayNumberToDate((*table_)[index].day_number) == "ERROR") {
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
        result_.lines.push_back("Left " + name + " alone: " + file.problem + ".");
        if (known == before_.files.end()) continue;
        found.synced = known->second;
        found.unread = true;
      } else if (known != before_.files.end() && known->second.size == file.bytes.size() &&
                 known->second.hash == HashOf(file.bytes)) {
        found.synced = known->second;
        if (!found.synced.one_offs.empty()) found.unparsed_bytes = file.bytes;
      } else {
        found = Parsed(name, file.bytes);
      }
      there_.emplace(name, std::move(found));
    }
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
      if (DayNumberToDate(record.day_number) != "ERROR" &&
          ActionOf(KeyOfRecord(record)) == SyncAction::kRemoveHere) {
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
      if (ActionOf(key) != SyncAction::kWriteThere) continue;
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

  /// The files all of whose events were deleted here (never one that could
  /// not be read).
  void PlanRemovals() {
    for (const auto& [name, file] : there_) {
      if (file.synced.keys.empty() || file.unread) continue;
      if (std::all_of(file.synced.keys.begin(), file.synced.keys.end(), [this](const SyncKey& key) {
            return ActionOf(key) == SyncAction::kRemoveThere;
          })) {
        to_remove_.insert(name);
      }
    }
  }

  /// The record of both sides as they will be; written only when it differs.
  void PlanRecord() {
    SyncRecord after;
    after.data_file = data_file_;
    for (int index = 1; index <= new_table_->count; ++index) {
      if (DayNumberToDate((*new_table_)[index].day_number) != "ERROR") {
        after.here.push_back(KeyOfRecord((*new_table_)[index]));
      }
    }
    SortUnique(after.here);
    for (const auto& [name, file] : there_) {
      if (to_remove_.count(name) == 0) after.files.emplace(name, file.synced);
    }
    after.files.insert(written_.begin(), written_.end());
    std::string text = FormatSyncRecord(after);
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
  std::vector<std::pair<std::string, std::string>> to_write_;  ///< name, text
  std::map<std::string, SyncedFile> written_;                  ///< the same, as recorded
  std::set<std::string> to_remove_;
  std::optional<std::string> record_text_;  ///< the new record, when it differs
};

}  // namespace

SyncResult SyncWithFolder(FileSystem& files, const std::string& data_file, Folder& folder,
                          std::time_t now) {
  bool changed = false;
  try {
    return SyncRun(files, data_file, folder, now).Run(&changed);
  } catch (const Failure& failure) {
    if (changed) throw;
    throw Failure(failure.kind(), std::string(failure.what()) + "; nothing was changed");
  }
}

}  // namespace tolvenar::ical
