#include "ical/program.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/event_file.h"
#include "common/failure.h"
#include "ical/export.h"
#include "ical/import.h"
#include "ical/vcard.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kUsage =
    "usage: tolvenar-ical export [FILE]   write the events as an iCalendar file (or to standard "
    "output)\n"
    "       tolvenar-ical import FILE     add the events of an iCalendar file, or the "
    "birthdays and\n"
    "                                     anniversaries of a vCard file\n"
    "       tolvenar-ical export --dir DIR   write the events as one .ics file each into DIR\n"
    "       tolvenar-ical import --dir DIR   add the events of the .ics files of DIR\n";

/// "1 event", "2 events".
std::string Events(int count) {
  return std::to_string(count) + (count == 1 ? " event" : " events");
}

/// The whole content of a file named by a path.
std::string ReadPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Failure(FailureKind::kFile, path + " cannot be read: " + std::strerror(errno));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      throw Failure(FailureKind::kFile, path + " cannot be read: " + std::strerror(error));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return content;
}

/// Writes a file named by a path, replacing what it held.
void WritePath(const std::string& path, std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw Failure(FailureKind::kFile, path + " cannot be written: " + std::strerror(errno));
  }
  while (!content.empty()) {
    const ssize_t done = write(fd, content.data(), content.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      const int error = errno;
      close(fd);
      throw Failure(FailureKind::kFile, path + " cannot be written: " + std::strerror(error));
    }
    content.remove_prefix(static_cast<size_t>(done));
  }
  if (close(fd) != 0) {
    throw Failure(FailureKind::kFile, path + " cannot be written: " + std::strerror(errno));
  }
}

/// True when a path names a file called like the event file, in any directory
/// and letter case: an export must never write over one.
bool NamesAnEventFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return strcasecmp(base.c_str(), std::string(kEventFileName).c_str()) == 0;
}

int Export(const std::vector<std::string>& args, FileSystem& files, std::ostream& out,
           std::ostream& err, std::time_t now) {
  if (args.size() == 2 && NamesAnEventFile(args[1])) {
    err << "tolvenar-ical: " << args[1]
        << " would be an event file; the export writes no event file.\n";
    return 1;
  }
  auto table = std::make_unique<EventTable>();
  LoadEvents(files, *table, nullptr);
  const ExportResult result = ExportCalendar(*table, now);
  if (args.size() == 2) {
    WritePath(args[1], result.calendar);
    out << "Exported " << Events(result.exported) << " to " << args[1] << ".\n";
  } else {
    out << result.calendar;
    out.flush();
    if (!out)
      throw Failure(FailureKind::kFile, "the calendar cannot be written to standard output");
  }
  if (result.left_out > 0) {
    err << "tolvenar-ical: left out " << Events(result.left_out) << " of " << kEventFileName
        << " whose day number is no date (ERROR).\n";
  }
  return 0;
}

/// export --dir DIR and import --dir DIR.
int RunVdir(bool exporting, const std::string& directory, FileSystem& files, std::ostream& out,
            std::ostream& err, std::time_t now) {
  std::vector<CalendarEvent> events;
  try {
    if (!exporting) {
      events = ReadVdir(directory);
    } else {
      auto table = std::make_unique<EventTable>();
      LoadEvents(files, *table, nullptr);
      const VdirExport result = ExportToVdir(*table, directory, now);
      for (const std::string& line : result.lines) out << line << '\n';
      out << "Exported " << Events(result.exported) << " to " << directory << ": " << result.written
          << " written, " << result.removed << " removed.\n";
      if (result.left_out > 0) {
        err << "tolvenar-ical: left out " << Events(result.left_out) << " of " << kEventFileName
            << " whose day number is no date (ERROR).\n";
      }
      return 0;
    }
  } catch (const Failure& failure) {
    err << "tolvenar-ical: " << failure.what() << (exporting ? "" : "; nothing was imported.")
        << "\n";
    return 1;
  }
  return ImportCalendarEvents(files, events, out, err);
}

}  // namespace

int ImportCalendar(FileSystem& files, std::string_view calendar_text, std::string_view source,
                   std::ostream& out, std::ostream& err) {
  std::vector<CalendarEvent> events;
  try {
    events = ReadEventsOf(calendar_text, source);
  } catch (const Failure& failure) {
    err << "tolvenar-ical: " << failure.what() << "; nothing was imported.\n";
    return 1;
  }
  return ImportCalendarEvents(files, events, out, err);
}

int ImportCalendarEvents(FileSystem& files, const std::vector<CalendarEvent>& events,
                         std::ostream& out, std::ostream& err) {
  try {
    // Held until the program ends, so that no other run changes the file
    // between the reading and the rewrite.
    if (!files.LockForWriting()) {
      err << "tolvenar-ical: " << kEventFileName
          << " is being changed by another run; nothing was imported.\n";
      return 1;
    }
    auto table = std::make_unique<EventTable>();
    try {
      LoadEvents(files, *table, nullptr);
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kMissingFile) throw;
      table->count = 0;  // the import creates the file
    }
    std::vector<std::string> lines;
    const ImportCounts counts = MergeCalendarEvents(*table, events, &lines);
    for (const std::string& line : lines) out << line << '\n';
    if (counts.added > 0) {
      SortEvents(*table);
      WriteEvents(files, *table, {1, table->count});
    }
    out << "Added " << Events(counts.added) << " to " << kEventFileName << ", skipped "
        << counts.skipped << ".\n";
    return 0;
  } catch (const Failure& failure) {
    err << "tolvenar-ical: " << failure.what() << "; nothing was imported.\n";
    return 1;
  }
}

int RunIcal(const std::vector<std::string>& args, FileSystem& files, std::ostream& out,
            std::ostream& err, std::time_t now) {
  if (args.size() >= 2 && args[1] == "--dir") {
    // Never a file called "--dir" when the directory was left out.
    if (args.size() != 3 || (args[0] != "export" && args[0] != "import")) {
      err << kUsage;
      return 1;
    }
    return RunVdir(args[0] == "export", args[2], files, out, err, now);
  }
  const bool exporting = !args.empty() && args[0] == "export" && args.size() <= 2;
  const bool importing = !args.empty() && args[0] == "import" && args.size() == 2;
  if (!exporting && !importing) {
    err << kUsage;
    return 1;
  }
  if (importing) {
    std::string text;
    try {
      text = ReadPath(args[1]);
    } catch (const Failure& failure) {
      err << "tolvenar-ical: " << failure.what() << "\n";
      return 1;
    }
    return ImportCalendar(files, text, args[1], out, err);
  }
  try {
    return Export(args, files, out, err, now);
  } catch (const Failure& failure) {
    err << "tolvenar-ical: " << failure.what() << "\n";
    return 1;
  }
}

}  // namespace tolvenar::ical
