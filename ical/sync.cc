#include "ical/sync.h"

#include <libical/ical.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/path.h"
#include "common/time/calendar.h"
#include "ical/calendar_format.h"
#include "ical/export.h"
#include "ical/import.h"
#include "ical/sync_files.h"
#include "ical/text.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

namespace {

/// A failure whose message says all, "nothing was changed" among it.
class CompleteFailure : public Failure {
 public:
  explicit CompleteFailure(const std::string& message) : Failure(FailureKind::kFile, message) {}
};

/// The UTF-8 words of a key, as a message names its event.
std::string Named(const SyncKey& key) { return "\"" + Cp437TextToUtf8(key.words()) + "\""; }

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

/// The keys of each UID of a file as the record knows them; empty when it
/// does not know them.
std::map<std::string, std::vector<SyncKey>> KeysOfUid(const SyncedFile& file) {
  if (file.uids.size() == 1 && !file.keys.empty()) return {{file.uids[0], file.keys}};
  return file.keys_of_uid;
}

bool Contains(const std::vector<SyncKey>& sorted, const SyncKey& key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

/// "1 event", "2 events".
std::string EventCount(size_t count) {
  return std::to_string(count) + (count == 1 ? " event" : " events");
}

/// The end of the line for a file that cannot be read and stood for events.
std::string EventsStay(const SyncedFile& known) {
  return std::string(known.keys.size() == 1 ? "; its event stays in " : "; its events stay in ") +
         std::string(kEventFileName);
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
    JoinFeeds(there_, now_);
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
      // A file this program wrote ends with a line end; one that ends in the
      // middle of a line may have been cut short (a full disk, a crash).
      here_cut_ = LoadEvents(files_, *table_, nullptr);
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
      FolderFile file = folder_.Read(name, kMaxVdirFileBytes);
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
        if (KeysOfUid(found.synced).empty() && !found.synced.keys.empty()) {
          LearnKeysOfUid(Parsed(name, file.bytes).synced, found.synced);
        }
        if (!found.synced.one_offs.empty()) found.unparsed_bytes = std::move(file.bytes);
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

  /// The keys of each UID of a file that a record of an earlier version
  /// does not know, from its bytes as they are (the same as the record
  /// knew), into known.
  static void LearnKeysOfUid(const SyncedFile& read, SyncedFile& known) {
    for (const auto& [uid, keys] : read.keys_of_uid) {
      for (const SyncKey& key : keys) {
        if (Contains(known.keys, key)) known.keys_of_uid[uid].push_back(key);
      }
    }
  }

  /// A file of several events, some of which the event file cannot hold
  /// any more (a rule turned monthly): the events of a UID of which none
  /// can be read now, though one is there, stand there as the record knew
  /// them, and are not taken for deleted there, whatever else of the file
  /// changed. Where the record does not know the keys of each UID, the file
  /// must have lost events while still holding every UID it held and
  /// nothing new.
  static void KeepUnreadableEvents(const SyncedFile& known, const std::string& bytes,
                                   FoundFile& found) {
    const std::map<std::string, std::vector<SyncKey>> known_of_uid = KeysOfUid(known);
    if (!known_of_uid.empty()) {
      std::set<std::string> read, skipped;
      for (const CalendarEvent& event : found.events) {
        if (event.record) {
          read.insert(event.uid);
        } else if (!event.problem.empty()) {
          skipped.insert(event.uid);
        }
      }
      for (const auto& [uid, keys] : known_of_uid) {
        if (skipped.count(uid) == 0 || read.count(uid) > 0) continue;
        found.synced.keys.insert(found.synced.keys.end(), keys.begin(), keys.end());
        if (found.synced.uids.size() > 1) {
          std::vector<SyncKey>& of_uid = found.synced.keys_of_uid[uid];
          of_uid.insert(of_uid.end(), keys.begin(), keys.end());
          SortUnique(of_uid);
        }
      }
      SortUnique(found.synced.keys);
      return;
    }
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
    found.synced.keys_of_uid.clear();  // not known for the events kept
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
    SetKeys(found.events, found.synced);
    for (const CalendarEvent& event : found.events) {
      if (event.record && !event.one_off_summary.empty()) {
        found.synced.one_offs.push_back(event.one_off_summary);
      }
    }
    SortUnique(found.synced.one_offs);
    return found;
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
      return a.day_number() == b.day_number() || a.words() == b.words();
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
      if (!thinned.kept_because.empty()) {
        result_.lines.push_back("Left " + name + " alone: " + thinned.kept_because + ".");
      } else if (!thinned.removed_any) {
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

  /// The key with the texts of the record here that is the same event: a
  /// key of a record of an earlier version has only texts made of its words.
  void TakeTexts(SyncKey& key) const {
    const auto here = here_now_.find(key);
    if (here != here_now_.end() && (here->first.event_text() != key.event_text() ||
                                    here->first.person_text() != key.person_text())) {
      key = here->first;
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
    // What the folder holds is planned by now: its files' records move into
    // the new record instead of being copied.
    for (auto& [name, file] : there_) {
      if (to_remove_.count(name) == 0) after.files.emplace(name, std::move(file.synced));
    }
    for (auto& [name, file] : written_) after.files[name] = std::move(file);
    for (auto& [name, file] : after.files) {
      for (SyncKey& key : file.keys) TakeTexts(key);
      for (auto& [uid, keys] : file.keys_of_uid) {
        for (SyncKey& key : keys) TakeTexts(key);
      }
    }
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
    // The texts move into the staging; the record's comes last.
    const size_t files_written = to_write_.size();
    std::vector<std::pair<std::string, std::string>> to_stage = std::move(to_write_);
    if (record_text_) to_stage.emplace_back(std::string(kSyncRecordName), *record_text_);
    StagedFiles staged(folder_, to_stage);
    if (here_changed_) {
      SortEvents(*new_table_);
      WriteEvents(files_, *new_table_, {1, new_table_->count});
      *changed = true;
    }
    for (size_t i = 0; i < files_written; ++i) {
      *changed = true;
      staged.Install(i);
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
      staged.Install(to_stage.size() - 1);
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
