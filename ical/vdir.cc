#include "ical/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "common/base/failure.h"
#include "common/storage/file_system.h"
#include "common/storage/same_file.h"
#include "ical/calendar_format.h"
#include "ical/export.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kExtension = ".ics";

Failure DirectoryFailure(const std::string& directory, const char* what, int error) {
  return Failure(FailureKind::kFile,
                 directory + " cannot be " + what + ": " + std::strerror(error));
}

/// The names of the directory's .ics files, sorted, without hidden ones (the
/// temporary files of a rewrite among them).
std::vector<std::string> CalendarFileNames(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) throw DirectoryFailure(directory, "read", errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || name.size() <= kExtension.size() || !name.ends_with(kExtension))
      continue;
    if (names.size() == kMaxVdirFiles) {
      closedir(dir);
      throw Failure(FailureKind::kFile, directory + " holds more than " +
                                            std::to_string(kMaxVdirFiles) + " .ics files");
    }
    names.emplace_back(name);
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) throw DirectoryFailure(directory, "read", error);
  std::sort(names.begin(), names.end());
  return names;
}

/// A file of the directory as read: its text, or why it could not be read.
struct FileText {
  bool exists = false;
  std::string text;
  std::string problem;
};

/// Reads one file of the directory, never through a link, at most
/// kMaxVdirFileBytes of it.
FileText ReadEntry(const std::string& directory, const std::string& name) {
  FileText file;
  const std::string path = directory + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return file;
    file.exists = true;
    file.problem = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return file;
  }
  file.exists = true;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.problem = "it is not a regular file";
  } else if (static_cast<unsigned long long>(info.st_size) > kMaxVdirFileBytes) {
    file.problem = "it is larger than " + std::to_string(kMaxVdirFileBytes) + " bytes";
  }
  char buffer[65536];
  while (file.problem.empty()) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.problem = std::strerror(errno);
    } else if (got == 0) {
      break;
    } else if (file.text.size() + static_cast<size_t>(got) > kMaxVdirFileBytes) {
      file.problem = "it is larger than " + std::to_string(kMaxVdirFileBytes) + " bytes";
    } else {
      file.text.append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return file;
}

Failure TooMuchFailure(const std::string& directory) {
  return Failure(FailureKind::kFile, directory + " holds more than " +
                                         std::string(kMaxCalendarSizeText) + " of .ics files");
}

/// Throws Failure when the files that would be read (those no larger than
/// kMaxVdirFileBytes) hold more than kMaxVdirBytes in all, before any is read.
void CheckTotalSize(const std::string& directory, const std::vector<std::string>& names) {
  size_t total = 0;
  for (const std::string& name : names) {
    struct stat info;
    if (lstat((directory + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size <= kMaxVdirFileBytes) total += static_cast<size_t>(size);
    if (total > kMaxVdirBytes) throw TooMuchFailure(directory);
  }
}

/// Adds the bytes of a file read to the total read from the directory, and
/// throws Failure once that is more than kMaxVdirBytes (files grow while they
/// are read).
void CountTotal(const std::string& directory, const FileText& file, size_t& total) {
  total += file.text.size();
  if (total > kMaxVdirBytes) throw TooMuchFailure(directory);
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
  ComponentPtr root;
  {
    LibraryChatterSilenced silenced;
    root.reset(icalparser_parse_string(text.c_str()));
  }
  if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) return std::nullopt;
  if (icalproperty* id = icalcomponent_get_first_property(root.get(), ICAL_PRODID_PROPERTY)) {
    if (const char* value = icalproperty_get_prodid(id)) content.product_id = value;
  }
  for (icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
       event != nullptr;
       event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    const char* uid = icalcomponent_get_uid(event);
    content.uids.emplace_back(uid ? uid : "");
  }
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
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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

/// The directory entry at path is a regular file that is neither the event
/// file nor its lock under another name (a hard link): the only kind of entry
/// the export replaces or removes.
bool MayReplace(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !IsEventFileOrLock(info);
}

/// One event of the export, as the file it is written to.
struct EventFile {
  std::string uid;
  std::string name;                   ///< "UID.ics"
  std::string text;                   ///< the calendar of the one event
  std::optional<EventRecord> record;  ///< what an import reads back from it
};

/// The export's calendar cut into one calendar per event, each with the
/// calendar's own properties and any other components it holds.
std::vector<EventFile> SplitCalendar(const std::string& calendar) {
  ComponentPtr root(icalparser_parse_string(calendar.c_str()));
  std::vector<EventFile> files;
  if (!root) return files;
  // Taken out first: each walk over a component's children moves its one cursor.
  std::vector<icalcomponent*> events;
  std::vector<icalcomponent*> others;
  for (icalcomponent* child = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT);
       child != nullptr; child = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
    (icalcomponent_isa(child) == ICAL_VEVENT_COMPONENT ? events : others).push_back(child);
  }
  for (icalcomponent* event : events) {
    ComponentPtr single(icalcomponent_new_vcalendar());
    for (icalproperty* property = icalcomponent_get_first_property(root.get(), ICAL_ANY_PROPERTY);
         property != nullptr;
         property = icalcomponent_get_next_property(root.get(), ICAL_ANY_PROPERTY)) {
      icalcomponent_add_property(single.get(), icalproperty_new_clone(property));
    }
    for (icalcomponent* other : others) {
      icalcomponent_add_component(single.get(), icalcomponent_new_clone(other));
    }
    icalcomponent_add_component(single.get(), icalcomponent_new_clone(event));
    char* text = icalcomponent_as_ical_string_r(single.get());
    EventFile file;
    file.text = text;
    icalmemory_free_buffer(text);
    const char* uid = icalcomponent_get_uid(event);
    file.uid = uid ? uid : "";
    file.name = file.uid + std::string(kExtension);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

VdirExport ExportToVdir(const EventTable& table, const std::string& directory, std::time_t now) {
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    throw DirectoryFailure(directory, "made", errno);
  }
  VdirExport result;
  const ExportResult calendar = ExportCalendar(table, now);
  result.left_out = calendar.left_out;
  std::vector<EventFile> wanted = SplitCalendar(calendar.calendar);
  std::set<std::string> wanted_uids;
  for (EventFile& file : wanted) {
    wanted_uids.insert(file.uid);
    const std::optional<FileContent> content = ContentOf(file.text, file.name, now);
    if (content && content->records.size() == 1) file.record = content->records[0];
  }

  // What the directory holds now, by UID: the files this program wrote whose
  // event is unchanged, under whatever name, and the others.
  std::map<std::string, std::vector<std::string>> own;  // UID -> names, sorted
  std::map<std::string, std::string> other;             // UID -> first name holding it
  std::map<std::string, std::string> unreadable;        // name -> why it holds no content
  std::set<std::string> names;
  std::multiset<RecordKey> held;  // the records of the files that are not ours
  size_t total = 0;
  const std::vector<std::string> listed = CalendarFileNames(directory);
  CheckTotalSize(directory, listed);
  for (const std::string& name : listed) {
    const FileText file = ReadEntry(directory, name);
    if (!file.exists) continue;  // removed since the listing
    names.insert(name);
    CountTotal(directory, file, total);
    std::optional<FileContent> content;
    if (file.problem.empty()) content = ContentOf(file.text, name, now);
    if (!content) {
      unreadable[name] =
          file.problem.empty() ? "it holds no calendar that can be read" : file.problem;
    } else if (IsOwnContent(*content)) {
      own[content->uids[0]].push_back(name);
    } else {
      for (const std::string& uid : content->uids) other.emplace(uid, name);
      for (const std::optional<EventRecord>& record : content->records) {
        if (record) held.insert(KeyOf(*record));
      }
    }
  }

  DiskFileSystem files(directory, /*exact_names=*/true);
  for (const EventFile& file : wanted) {
    ++result.exported;
    const std::string path = directory + "/" + file.name;
    // A file of ours holds the event, under its own name or one that a sync
    // engine gave it: its record gives this UID, so it is this record.
    if (own.count(file.uid) > 0) continue;
    if (const auto changed = other.find(file.uid); changed != other.end()) {
      result.lines.push_back("Left " + changed->second + " alone: it was changed elsewhere.");
      continue;
    }
    // An event changed on another device and synced back under its old UID,
    // which the table now holds as well, needs no second file.
    if (file.record) {
      if (const auto found = held.find(KeyOf(*file.record)); found != held.end()) {
        held.erase(found);
        continue;
      }
    }
    if (names.count(file.name) > 0) {
      const auto problem = unreadable.find(file.name);
      result.lines.push_back(
          "Left " + file.name + " alone: " +
          (problem != unreadable.end() ? problem->second : "it was changed elsewhere") + ".");
      continue;
    }
    // A name that no entry had when the directory was read: it must still
    // name nothing, and nothing that the programs take for their own.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 || errno != ENOENT || WouldMakeEventFileOrLock(path)) {
      result.lines.push_back("Left " + file.name + " alone: it is not a file of this export.");
      continue;
    }
    files.Replace(file.name, file.text);
    ++result.written;
  }

  for (const auto& [uid, own_names] : own) {
    if (wanted_uids.count(uid) > 0) continue;
    for (const std::string& name : own_names) {
      const std::string path = directory + "/" + name;
      if (!MayReplace(path)) {
        result.lines.push_back("Left " + name + " alone: it is not a regular file.");
        continue;
      }
      if (unlink(path.c_str()) != 0) throw DirectoryFailure(path, "removed", errno);
      ++result.removed;
    }
  }
  return result;
}

CalendarContent ReadVdir(const std::string& directory, std::time_t now) {
  CalendarContent content;
  size_t total = 0;
  const std::vector<std::string> listed = CalendarFileNames(directory);
  CheckTotalSize(directory, listed);
  for (const std::string& name : listed) {
    const std::string path = directory + "/" + name;
    const FileText file = ReadEntry(directory, name);
    if (!file.exists) continue;  // removed since the listing
    CountTotal(directory, file, total);
    if (!file.problem.empty()) {
      content.events.push_back({path, std::nullopt, file.problem, {}});
      continue;
    }
    try {
      CalendarContent held = ReadCalendar(file.text, path, now);
      for (CalendarEvent& event : held.events) content.events.push_back(std::move(event));
      content.unreadable_lines += held.unreadable_lines;
    } catch (const Failure&) {
      content.events.push_back({path, std::nullopt, "it holds no iCalendar calendar", {}});
    }
  }
  return content;
}

}  // namespace tolvenar::ical
