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

#include "common/failure.h"
#include "common/file_system.h"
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

/// A record's identity: day number and texts.
using RecordKey = std::tuple<DayNumber, std::string, std::string>;

RecordKey KeyOf(const EventRecord& record) {
  return {record.day_number, record.event_text, record.person_text};
}

/// What a calendar file holds, as the export compares it.
struct FileContent {
  std::string product_id;
  std::vector<std::string> uids;
  std::vector<std::optional<RecordKey>> records;  ///< nullopt for an event that is no record
};

/// The product identifier, UIDs and records of a calendar text; nullopt when
/// it holds no calendar.
std::optional<FileContent> ContentOf(const std::string& text, const std::string& name,
                                     std::time_t now) {
  FileContent content;
  ComponentPtr root(icalparser_parse_string(text.c_str()));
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
      content.records.push_back(event.record ? std::optional(KeyOf(*event.record)) : std::nullopt);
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

/// True when the file was written by this program's export for the UID it is named by.
bool IsOwnFile(const FileContent& content, std::string_view name) {
  const std::string_view stem = name.substr(0, name.size() - kExtension.size());
  return content.product_id == kProductId && content.uids.size() == 1 && content.uids[0] == stem &&
         IsOwnUid(stem);
}

/// One event of the export, as the file it is written to.
struct EventFile {
  std::string name;                 ///< "UID.ics"
  std::string text;                 ///< the calendar of the one event
  std::optional<RecordKey> record;  ///< what an import reads back from it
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
    file.name = std::string(uid ? uid : "") + std::string(kExtension);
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
  std::set<std::string> wanted_names;
  for (EventFile& file : wanted) {
    wanted_names.insert(file.name);
    const std::optional<FileContent> content = ContentOf(file.text, file.name, now);
    if (content && content->records.size() == 1) file.record = content->records[0];
  }

  // What the directory holds now, and the records of the files that stay.
  std::map<std::string, std::optional<FileContent>> existing;
  std::map<std::string, std::string> problems;  // why a file holds no content
  std::multiset<RecordKey> held;
  for (const std::string& name : CalendarFileNames(directory)) {
    const FileText file = ReadEntry(directory, name);
    std::optional<FileContent> content;
    if (file.problem.empty()) content = ContentOf(file.text, name, now);
    if (!content) {
      problems[name] =
          file.problem.empty() ? "it holds no calendar that can be read" : file.problem;
    }
    if (content && (wanted_names.count(name) > 0 || !IsOwnFile(*content, name))) {
      for (const std::optional<RecordKey>& record : content->records) {
        if (record) held.insert(*record);
      }
    }
    existing.emplace(name, std::move(content));
  }

  // A file that holds its event already stays as it is.
  std::vector<const EventFile*> to_write;
  for (const EventFile& file : wanted) {
    ++result.exported;
    const auto found = existing.find(file.name);
    if (file.record && found != existing.end() && found->second &&
        found->second->records.size() == 1 && found->second->records[0] == file.record) {
      held.erase(held.find(*file.record));
      continue;
    }
    to_write.push_back(&file);
  }

  DiskFileSystem files(directory);
  for (const EventFile* file : to_write) {
    const auto found = existing.find(file->name);
    if (found == existing.end()) {
      // An event changed on another device and synced back under its old
      // name, which the table now holds as well, needs no second file.
      if (file->record) {
        if (const auto other = held.find(*file->record); other != held.end()) {
          held.erase(other);
          continue;
        }
      }
    } else if (!found->second) {
      result.lines.push_back("Left " + file->name + " alone: " + problems[file->name] + ".");
      continue;
    } else if (!IsOwnFile(*found->second, file->name)) {
      result.lines.push_back("Left " + file->name + " alone: it was changed elsewhere.");
      continue;
    }
    files.Replace(file->name, file->text);
    ++result.written;
  }

  for (const auto& [name, content] : existing) {
    if (wanted_names.count(name) > 0 || !content || !IsOwnFile(*content, name)) continue;
    if (unlink((directory + "/" + name).c_str()) != 0) {
      throw DirectoryFailure(directory + "/" + name, "removed", errno);
    }
    ++result.removed;
  }
  return result;
}

std::vector<CalendarEvent> ReadVdir(const std::string& directory, std::time_t now) {
  std::vector<CalendarEvent> events;
  for (const std::string& name : CalendarFileNames(directory)) {
    const std::string path = directory + "/" + name;
    const FileText file = ReadEntry(directory, name);
    if (!file.exists) continue;  // removed since the listing
    if (!file.problem.empty()) {
      events.push_back({path, std::nullopt, file.problem, {}});
      continue;
    }
    try {
      std::vector<CalendarEvent> held = ReadCalendar(file.text, path, now).events;
      for (CalendarEvent& event : held) events.push_back(std::move(event));
    } catch (const Failure&) {
      events.push_back({path, std::nullopt, "it holds no iCalendar calendar", {}});
    }
  }
  return events;
}

}  // namespace tolvenar::ical
