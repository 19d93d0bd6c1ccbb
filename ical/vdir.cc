#include "ical/vdir.h"

#include <libical/ical.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/path.h"
#include "common/storage/disk_folder.h"
#include "common/time/calendar.h"
#include "ical/calendar_format.h"
#include "ical/export.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kExtension = ".ics";

Failure TooMuchFailure(const std::string& directory) {
  return FileInState(directory,
                     "holds more than " + std::string(kMaxCalendarSizeText) + " of .ics files");
}

/// A record's identity: day number and texts.
using RecordKey = std::tuple<DayNumber, std::string, std::string>;

RecordKey KeyOf(const EventRecord& record) {
  return {record.day_number, record.event_text, record.person_text};
}

/// What a calendar file holds, as the export compares it.
struct FileContent {
  std::string product_id;
  std::vector<std::string> uids;
  std::vector<std::optional<EventRecord>> records;  ///< nullopt for an event that is no record
};

/// The product identifier, UIDs and records of a calendar text; nullopt when
/// it holds no calendar. Prints nothing.
std::optional<FileContent> ContentOf(const std::string& text, const std::string& name,
                                     std::time_t now) {
  FileContent content;
  CalendarIdentifiers ids = ReadCalendarIdentifiers(text);
  if (!ids.one_calendar) return std::nullopt;
  content.product_id = std::move(ids.product_id);
  content.uids = std::move(ids.uids);
  try {
    for (const CalendarEvent& event : ReadCalendar(text, name, now).events) {
      content.records.push_back(event.record);
    }
  } catch (const Failure&) {
    return std::nullopt;
  }
  return content;
}

/// True for a UID that this program's export makes.
bool IsOwnUid(std::string_view uid) {
  constexpr std::string_view kSuffix = "@tolvenar";
  if (!uid.ends_with(kSuffix) || uid.size() == kSuffix.size()) return false;
  return std::all_of(uid.begin(), uid.end() - kSuffix.size(),
                     [](char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f'); });
}

/// True when the content is what this program's export wrote, unchanged in
/// its event: its product, one event with one of its UIDs, and a record that
/// still gives that UID. The file's name does not count: a sync engine saves
/// a file it downloads under a name of its own. A file whose record was
/// changed elsewhere with the product identifier kept (a text editor, some
/// calendar programs) no longer gives its UID.
bool IsOwnContent(const FileContent& content) {
  if (content.product_id != kProductId || content.uids.size() != 1 || content.records.size() != 1 ||
      !content.records[0] || !IsOwnUid(content.uids[0])) {
    return false;
  }
  for (int occurrence = 0; occurrence < kMaxEvents; ++occurrence) {
    if (EventUid(*content.records[0], occurrence) == content.uids[0]) return true;
  }
  return false;
}

/// True when a file's text is the export's text of an event but for the
/// value of its DTSTAMP line (the moment it was written), which holds a time
/// in UTC as the export writes it: the file holds that event, unchanged,
/// with no need to parse it.
bool SameApartFromStamp(std::string_view there, std::string_view wanted) {
  constexpr std::string_view kStamp = "\r\nDTSTAMP:";
  constexpr size_t kValueSize = 16;  // 20000101T000000Z
  const size_t at = wanted.find(kStamp);
  if (at == std::string_view::npos || there.size() != wanted.size()) return false;
  const size_t value = at + kStamp.size();
  if (value + kValueSize + 2 > wanted.size() || there.substr(0, value) != wanted.substr(0, value) ||
      there.substr(value + kValueSize) != wanted.substr(value + kValueSize) ||
      wanted.substr(value + kValueSize, 2) != "\r\n") {
    return false;
  }
  for (size_t i = 0; i < kValueSize; ++i) {
    const char c = there[value + i];
    const bool fits = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : IsAsciiDigit(c);
    if (!fits) return false;
  }
  return true;
}

/// One event of the export, as the file it is written to.
struct EventFile {
  std::string uid;
  std::string name;    ///< "UID.ics"
  std::string text;    ///< the calendar of the one event
  EventRecord record;  ///< the record it is made from
};

}  // namespace

std::vector<std::string> CalendarFileNames(const Folder& folder) {
  std::vector<std::string> names;
  for (std::string& name : folder.Names(kMaxVdirEntries)) {
    if (name.starts_with('.') || name.size() <= kExtension.size() || !name.ends_with(kExtension))
      continue;
    if (names.size() == kMaxVdirFiles) {
      throw FileInState(folder.path(),
                        "holds more than " + std::to_string(kMaxVdirFiles) + " .ics files");
    }
    names.push_back(std::move(name));
  }
  return names;
}

void CheckTotalSize(const Folder& folder, const std::vector<std::string>& names) {
  size_t total = 0;
  for (const std::string& name : names) {
    const std::optional<struct stat> info = folder.Status(name);
    if (!info || !S_ISREG(info->st_mode)) continue;
    const auto size = static_cast<unsigned long long>(info->st_size);
    if (size <= kMaxVdirFileBytes) total += static_cast<size_t>(size);
    if (total > kMaxVdirBytes) throw TooMuchFailure(folder.path());
  }
}

void CountTotal(const Folder& folder, const FolderFile& file, size_t& total) {
  total += file.bytes.size();
  if (total > kMaxVdirBytes) throw TooMuchFailure(folder.path());
}

std::string EventFileText(const EventRecord& record, const std::string& uid, std::time_t now) {
  // libical writes a calendar as its BEGIN line, its properties, the text of
  // each component in it and its END line: the calendar's own lines are
  // written once, and each event's text is put between them.
  static constexpr std::string_view kEnd = "END:VCALENDAR\r\n";
  static const std::string calendar_start = [] {
    ComponentPtr calendar = NewExportCalendar();
    std::string text = CalendarText(calendar.get());
    if (!text.ends_with(kEnd)) throw Failure(FailureKind::kInternal, "libical wrote no calendar");
    text.resize(text.size() - kEnd.size());
    return text;
  }();
  ComponentPtr event = EventComponent(record, uid, now);
  std::string text = calendar_start;
  if (event) text += CalendarText(event.get());
  text += kEnd;
  return text;
}

void WriteFolderFiles(Folder& folder,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  StagedFiles staged(folder, files);
  for (size_t i = 0; i < files.size(); ++i) staged.Install(i);
  if (!files.empty()) folder.FlushEntries();
}

VdirExport ExportToVdir(const EventTable& table, const std::string& directory, std::time_t now) {
  DiskFolder folder = DiskFolder::Open(directory, /*create=*/true);
  return ExportToVdir(table, folder, now);
}

namespace {

/// The files the export would write: one for each record whose day number
/// is a date, and their UIDs.
struct WantedFiles {
  std::vector<EventFile> files;
  std::set<std::string> uids;
  int left_out = 0;  ///< records whose day number is no date
};

WantedFiles FilesOfTable(const EventTable& table, std::time_t now) {
  WantedFiles wanted;
  std::map<RecordKey, int> seen;
  for (int index = 1; index <= table.count; ++index) {
    const EventRecord& record = table[index];
    if (!IsDate(record.day_number)) {
      ++wanted.left_out;
      continue;
    }
    EventFile file;
    file.uid = EventUid(record, seen[KeyOf(record)]++);
    file.name = file.uid + std::string(kExtension);
    file.text = EventFileText(record, file.uid, now);
    file.record = record;
    wanted.uids.insert(file.uid);
    wanted.files.push_back(std::move(file));
  }
  return wanted;
}

/// What the directory holds now, by UID: the files this program wrote whose
/// event is unchanged, under whatever name, and the others.
struct FolderHoldings {
  std::map<std::string, std::vector<std::string>> own;  ///< UID -> names, sorted
  std::map<std::string, std::string> other;             ///< UID -> first name holding it
  std::map<std::string, std::string> unreadable;        ///< name -> why it holds no content
  std::set<std::string> names;                          ///< of the .ics files read
  std::multiset<RecordKey> theirs;  ///< the records of the files that are not ours
};

/// Sorts one file read from the folder into the holdings. A file under the
/// name the export gives an event, with the text it would write, is that
/// event unchanged; only the others are parsed, with what libical prints
/// sent away once for them all.
void SortFile(const std::string& name, const FolderFile& file, const EventFile* same_name,
              std::time_t now, std::optional<LibraryChatterSilenced>& silenced,
              FolderHoldings& holdings) {
  if (same_name != nullptr && file.problem.empty() &&
      SameApartFromStamp(file.bytes, same_name->text)) {
    holdings.own[same_name->uid].push_back(name);
    return;
  }
  if (!silenced) silenced.emplace();
  std::optional<FileContent> content;
  if (file.problem.empty()) content = ContentOf(file.bytes, name, now);
  if (!content) {
    holdings.unreadable[name] =
        file.problem.empty() ? "it holds no calendar that can be read" : file.problem;
  } else if (IsOwnContent(*content)) {
    holdings.own[content->uids[0]].push_back(name);
  } else {
    for (const std::string& uid : content->uids) holdings.other.emplace(uid, name);
    for (const std::optional<EventRecord>& record : content->records) {
      if (record) holdings.theirs.insert(KeyOf(*record));
    }
  }
}

/// Reads the folder's .ics files, within the bounds of a directory's read.
FolderHoldings ReadHoldings(const Folder& folder, const WantedFiles& wanted, std::time_t now) {
  FolderHoldings holdings;
  size_t total = 0;
  const std::vector<std::string> listed = CalendarFileNames(folder);
  CheckTotalSize(folder, listed);
  std::map<std::string_view, const EventFile*> wanted_by_name;
  for (const EventFile& file : wanted.files) wanted_by_name.emplace(file.name, &file);
  std::optional<LibraryChatterSilenced> silenced;
  for (const std::string& name : listed) {
    const FolderFile file = folder.Read(name, kMaxVdirFileBytes);
    if (!file.exists) continue;  // removed since the listing
    holdings.names.insert(name);
    CountTotal(folder, file, total);
    const auto same = wanted_by_name.find(name);
    SortFile(name, file, same != wanted_by_name.end() ? same->second : nullptr, now, silenced,
             holdings);
  }
  return holdings;
}

/// The files (name and text) to write: the wanted ones that the folder does
/// not hold already. A line in the result for each left alone.
std::vector<std::pair<std::string, std::string>> FilesToWrite(const Folder& folder,
                                                              const WantedFiles& wanted,
                                                              FolderHoldings& holdings,
                                                              VdirExport& result) {
  std::vector<std::pair<std::string, std::string>> to_write;
  for (const EventFile& file : wanted.files) {
    ++result.exported;
    // A file of ours holds the event, under its own name or one that a sync
    // engine gave it: its record gives this UID, so it is this record.
    if (holdings.own.count(file.uid) > 0) continue;
    if (const auto changed = holdings.other.find(file.uid); changed != holdings.other.end()) {
      result.lines.push_back("Left " + changed->second + " alone: it was changed elsewhere.");
      continue;
    }
    // An event changed on another device and synced back under its old UID,
    // which the table now holds as well, needs no second file.
    if (const auto found = holdings.theirs.find(KeyOf(file.record));
        found != holdings.theirs.end()) {
      holdings.theirs.erase(found);
      continue;
    }
    if (holdings.names.count(file.name) > 0) {
      const auto problem = holdings.unreadable.find(file.name);
      result.lines.push_back(
          "Left " + file.name + " alone: " +
          (problem != holdings.unreadable.end() ? problem->second : "it was changed elsewhere") +
          ".");
      continue;
    }
    // A name that no entry had when the directory was read: something put
    // there since is not this export's to replace.
    if (folder.Status(file.name)) {
      result.lines.push_back("Left " + file.name + " alone: it is not a file of this export.");
      continue;
    }
    to_write.emplace_back(file.name, file.text);
  }
  return to_write;
}

/// Removes the files of ours whose events the table no longer holds.
void RemoveGoneFiles(Folder& folder, const WantedFiles& wanted, const FolderHoldings& holdings,
                     VdirExport& result) {
  bool removed_any = false;
  for (const auto& [uid, own_names] : holdings.own) {
    if (wanted.uids.count(uid) > 0) continue;
    for (const std::string& name : own_names) {
      if (!folder.Remove(name)) {
        result.lines.push_back("Left " + name + " alone: it is not a regular file.");
        continue;
      }
      ++result.removed;
      removed_any = true;
    }
  }
  if (removed_any) folder.FlushEntries();
}

}  // namespace

VdirExport ExportToVdir(const EventTable& table, Folder& folder, std::time_t now) {
  if (!folder.Lock()) {
    throw HeldByAnotherRun(folder.path());
  }
  folder.RemoveLeftovers();
  VdirExport result;
  const WantedFiles wanted = FilesOfTable(table, now);
  result.left_out = wanted.left_out;
  FolderHoldings holdings = ReadHoldings(folder, wanted, now);
  const std::vector<std::pair<std::string, std::string>> to_write =
      FilesToWrite(folder, wanted, holdings, result);
  WriteFolderFiles(folder, to_write);
  result.written = static_cast<int>(to_write.size());
  RemoveGoneFiles(folder, wanted, holdings, result);
  return result;
}

CalendarContent ReadVdir(const std::string& directory, std::time_t now) {
  const DiskFolder folder = DiskFolder::Open(directory, /*create=*/false);
  CalendarContent content;
  size_t total = 0;
  const std::vector<std::string> listed = CalendarFileNames(folder);
  CheckTotalSize(folder, listed);
  for (const std::string& name : listed) {
    const std::string path = JoinPath(directory, name);
    const FolderFile file = folder.Read(name, kMaxVdirFileBytes);
    if (!file.exists) continue;  // removed since the listing
    CountTotal(folder, file, total);
    if (!file.problem.empty()) {
      content.events.push_back({path, std::nullopt, file.problem, {}});
      continue;
    }
    try {
      CalendarContent read = ReadCalendar(file.bytes, path, now);
      for (CalendarEvent& event : read.events) content.events.push_back(std::move(event));
      content.unreadable_lines += read.unreadable_lines;
    } catch (const UnreadableCalendar& unreadable) {
      content.events.push_back({path, std::nullopt, unreadable.problem(), {}});
    }
  }
  JoinYearlyOneOffs(content.events);  // a feed's yearly day in a file per year
  return content;
}

}  // namespace tolvenar::ical
