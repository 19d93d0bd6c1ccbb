#include "ical/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/base/ascii.h"
#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/path.h"
#include "common/base/signals.h"
#include "common/base/unique_fd.h"
#include "common/screen/message_text.h"
#include "common/storage/disk_file_system.h"
#include "common/storage/disk_folder.h"
#include "common/storage/event_file.h"
#include "common/storage/outside_file.h"
#include "common/time/local_zone.h"
#include "ical/export.h"
#include "ical/import.h"
#include "ical/sync.h"
#include "ical/vcard.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kUsage =
    "usage: tolvenar-ical export [FILE]       write the events as an iCalendar file (without\n"
    "                                         FILE or with -, to standard output)\n"
    "       tolvenar-ical import FILE         add the events of an iCalendar file, or the\n"
    "                                         birthdays and anniversaries of a vCard file\n"
    "                                         (- for standard input)\n"
    "       tolvenar-ical export --dir DIR    write the events as one .ics file each into DIR\n"
    "       tolvenar-ical import --dir DIR    add the events of the .ics files of DIR\n"
    "       tolvenar-ical sync DIR            make TOLVENAR.DAT and the .ics files of DIR\n"
    "                                         hold the same events\n"
    "       tolvenar-ical sync --force-delete DIR\n"
    "                                         the same, also when one side was emptied\n"
    "       tolvenar-ical --help              show this text\n"
    "       tolvenar-ical --version           show the version\n";

/// The name that stands for a standard stream in place of a file.
constexpr std::string_view kStandardStream = "-";

/// A line of what was done, on standard output.
void Tell(std::ostream& out, std::string_view line) { PrintLine(out, line, false); }

/// A line of what went wrong or was left out, on standard error.
void Complain(std::ostream& err, std::string_view line) { PrintLine(err, line, true); }

/// "1 event", "2 events".
std::string EventCountText(int count) {
  return std::to_string(count) + (count == 1 ? " event" : " events");
}

/// The line for the records an export or a sync leaves out; none when none.
void ComplainLeftOut(std::ostream& err, int left_out) {
  if (left_out <= 0) return;
  Complain(err, "left out " + EventCountText(left_out) + " of " + std::string(kEventFileName) +
                    " whose day number is no date (ERROR).");
}

/// The bound of a calendar that is read.
constexpr ReadBound kCalendarBound = {kMaxCalendarSize, kMaxCalendarSizeText};

/// The calendar from standard input, at most kMaxCalendarSize bytes of it.
std::string ReadStream(std::istream& in) {
  std::string content;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<size_t>(in.gcount()));
    if (content.size() > kMaxCalendarSize) throw TooLarge("standard input", "read", kCalendarBound);
  }
  if (in.bad()) throw Failure(FailureKind::kFile, "standard input cannot be read");
  return content;
}

/// The content of the calendar file at path: a regular file of at most
/// kMaxCalendarSize bytes. Anything else (a FIFO, a device, a directory) is
/// refused at once, without waiting for a writer.
std::string ReadCalendarFile(const std::string& path) {
  const RegularFile file = OpenRegularFile(AT_FDCWD, path.c_str(), kCalendarBound);
  if (file.irregular) {
    throw RefusedFile(path, "read", "it is not a regular file (\"-\" reads standard input)");
  }
  if (!file.fd) throw file.FailureOf(path, "read", kCalendarBound);
  return ReadAtMost(file.fd.get(), kCalendarBound, path, "read", file.size);
}

/// Writes all of content to a FIFO or a device. The open does not wait: a
/// FIFO that no program reads fails at once.
void WriteToDevice(const std::string& path, std::string_view content) {
  OutsideFile file = OpenOutsideFile(path, 0);
  if (!file.refusal.empty()) {
    throw Failure(FailureKind::kFile, file.refusal + "; the export writes neither");
  }
  if (!file.fd) throw RefusedFile(path, "written", file.cause);
  if (!WriteAll(file.fd.get(), content)) throw FileFailure(path, "written", errno);
  if (file.fd.Close() != 0) throw FileFailure(path, "written", errno);
}

/// True when a path names a file called like the event file, in any directory
/// and letter case: an export must never make one.
bool NamesAnEventFile(const std::string& path) {
  return AsciiEqualIgnoringCase(BaseNameOf(path), kEventFileName);
}

/// Writes the calendar to the file at path as the event file is written: a
/// new file beside it (beside a symbolic link's target), flushed, then
/// renamed over it, so that a failure leaves an existing file whole. A FIFO
/// or a device is written directly. Nothing is written to the event file or
/// the writers' lock file, under whatever name.
void WriteCalendarFile(const std::string& path, std::string_view calendar) {
  // Whatever the links lead to, never a data file or a lock file.
  if (const std::string refusal = OutsideFileRefusal(path); !refusal.empty()) {
    throw Failure(FailureKind::kFile, refusal + "; the export writes neither");
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      WriteToDevice(path, calendar);
      return;
    }
  } else if (errno != ENOENT) {
    throw FileFailure(path, "written", errno);
  }
  const std::string directory = DirectoryOf(path);
  const std::string name(BaseNameOf(path));
  if (name.empty()) throw FileFailure(path, "written", EISDIR);
  try {
    DiskFileSystem(directory, /*exact_names=*/true).Replace(name, calendar);
  } catch (const Failure& failure) {
    // The file system names the file by its name in its directory; the
    // message names it as the user did.
    if (!failure.file() || failure.file()->name != name) throw;
    FileFault fault = *failure.file();
    fault.name = path;
    throw Failure(std::move(fault));
  }
}

int Export(const std::vector<std::string>& args, FileSystem& files, std::ostream& out,
           std::ostream& err, std::time_t now) {
  const bool to_file = args.size() == 2 && args[1] != kStandardStream;
  if (to_file && NamesAnEventFile(args[1])) {
    throw FileInState(args[1], "would be an event file; the export writes no event file");
  }
  auto table = std::make_unique<EventTable>();
  LoadEvents(files, *table, nullptr);
  const ExportResult result = ExportCalendar(*table, now);
  if (to_file) {
    WriteCalendarFile(args[1], result.calendar);
    Tell(out, "Exported " + EventCountText(result.exported) + " to " + args[1] + ".");
  } else {
    // Standard output sent to the event file or its lock (export >> TOLVENAR.DAT).
    if (IsDataFileOrLockFile(STDOUT_FILENO)) {
      throw FileInState("standard output", "is " + std::string(kEventFileName) +
                                               " or its lock file; the export writes neither");
    }
    if (IsFileOfSeveralNames(STDOUT_FILENO)) {
      throw FileInState("standard output",
                        "is a file of several names (hard links), one of which may be " +
                            std::string(kEventFileName) +
                            " or its lock file; the export writes neither");
    }
    out << result.calendar;
    out.flush();
    if (!out)
      throw Failure(FailureKind::kFile, "the calendar cannot be written to standard output");
  }
  ComplainLeftOut(err, result.left_out);
  return 0;
}

/// The line that says how many lines of a calendar (or a directory of them)
/// could not be read, and the numbers of the first of them where they are
/// known; none when all could.
void PrintUnreadableLines(std::string_view source, int count, const std::vector<size_t>& numbers,
                          std::ostream& out) {
  if (count <= 0) return;
  std::string where;
  for (size_t i = 0; i < numbers.size(); ++i) {
    where += (i == 0 ? (numbers.size() == 1 ? " (line " : " (lines ") : ", ") +
             std::to_string(numbers[i]);
  }
  if (!where.empty()) where += static_cast<size_t>(count) > numbers.size() ? ", ...)" : ")";
  Tell(out, std::string(source) + ": " +
                (count == 1 ? "1 line that could not be read was"
                            : std::to_string(count) + " lines that could not be read were") +
                " passed over" + where + ".");
}

/// export --dir DIR and import --dir DIR.
int RunVdir(bool exporting, const std::string& directory, FileSystem& files, std::ostream& out,
            std::ostream& err, std::time_t now) {
  CalendarContent content;
  try {
    if (!exporting) {
      content = ReadVdir(directory, now);
    } else {
      auto table = std::make_unique<EventTable>();
      LoadEvents(files, *table, nullptr);
      const VdirExport result = ExportToVdir(*table, directory, now);
      for (const std::string& line : result.lines) Tell(out, line);
      Tell(out, "Exported " + EventCountText(result.exported) + " to " + directory + ": " +
                    std::to_string(result.written) + " written, " + std::to_string(result.removed) +
                    " removed.");
      ComplainLeftOut(err, result.left_out);
      return 0;
    }
  } catch (const Failure& failure) {
    Complain(err, std::string(failure.what()) + (exporting ? "" : "; nothing was imported."));
    return 1;
  }
  PrintUnreadableLines(directory, content.unreadable_lines, {}, out);
  return AddEventsToFile(files, content.events, out, err);
}

/// sync DIR.
int RunSync(const std::string& directory, bool force_delete, FileSystem& files, std::ostream& out,
            std::ostream& err, std::time_t now) {
  try {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) {
      throw RefusedFile("the current directory", "named",
                        error.message() + "; nothing was changed");
    }
    const std::string data_file = (here / std::string(kEventFileName)).string();
    std::optional<DiskFolder> folder;
    try {
      folder.emplace(DiskFolder::Open(directory, /*create=*/true));
    } catch (const Failure& failure) {
      throw Continued(failure, "; nothing was changed");
    }
    const SyncResult result = SyncWithFolder(files, data_file, *folder, now, force_delete);
    for (const std::string& line : result.lines) Tell(out, line);
    // Nothing to say when nothing changed: cron mails whatever is printed.
    const bool did_something = result.added_here > 0 || result.removed_here > 0 ||
                               result.written_there > 0 || result.removed_there > 0 ||
                               !result.lines.empty();
    if (!did_something) return 0;
    Tell(out, "Synced with " + directory + ": " + std::to_string(result.added_here) +
                  " added here, " + std::to_string(result.removed_here) + " removed here, " +
                  std::to_string(result.written_there) + " written there, " +
                  std::to_string(result.removed_there) + " removed there.");
    ComplainLeftOut(err, result.left_out);
    return 0;
  } catch (const Failure& failure) {
    Complain(err, std::string(failure.what()) + ".");
    return 1;
  }
}

}  // namespace

void PrintLine(std::ostream& stream, std::string_view line, bool with_prefix) {
  if (with_prefix) stream << kMessagePrefix;
  stream << SafeForTerminal(line) << '\n';
}

int AddEventsToFile(FileSystem& files, const std::vector<CalendarEvent>& events, std::ostream& out,
                    std::ostream& err) {
  try {
    // Held until the program ends, so that no other run changes the file
    // between the reading and the rewrite.
    if (!files.LockForWriting()) throw HeldByAnotherRun(kEventFileName);
    auto table = std::make_unique<EventTable>();
    try {
      LoadEvents(files, *table, nullptr);
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kMissingFile) throw;
      table->count = 0;  // the import creates the file
    }
    std::vector<std::string> lines;
    const ImportCounts counts = MergeCalendarEvents(*table, events, &lines);
    for (const std::string& line : lines) Tell(out, line);
    if (counts.added > 0) {
      SortEvents(*table);
      WriteEvents(files, *table, {1, table->count});
    }
    Tell(out, "Added " + EventCountText(counts.added) + " to " + std::string(kEventFileName) +
                  ", skipped " + std::to_string(counts.skipped) + ".");
    return 0;
  } catch (const Failure& failure) {
    Complain(err, std::string(failure.what()) + "; nothing was imported.");
    return 1;
  }
}

int ImportCalendar(FileSystem& files, std::string_view calendar_text, std::string_view source,
                   std::ostream& out, std::ostream& err, std::time_t now) {
  CalendarContent content;
  try {
    content = ReadEventsOf(calendar_text, source, now);
  } catch (const Failure& failure) {
    Complain(err, std::string(failure.what()) + "; nothing was imported.");
    return 1;
  }
  PrintUnreadableLines(source, content.unreadable_lines, content.unreadable_line_numbers, out);
  return AddEventsToFile(files, content.events, out, err);
}

int RunIcal(const std::vector<std::string>& args, FileSystem& files, std::istream& in,
            std::ostream& out, std::ostream& err, std::time_t now) {
  // Before the first local time: a zone file that is a FIFO would hang it.
  AvoidIrregularZoneFile();
  if (args.size() == 1 && args[0] == "--help") {
    out << kUsage;
    return 0;
  }
  if (args.size() >= 2 && args[1] == "--dir") {
    // Never a file called "--dir" when the directory was left out.
    if (args.size() != 3 || (args[0] != "export" && args[0] != "import")) {
      err << kUsage;
      return 2;
    }
    return RunVdir(args[0] == "export", args[2], files, out, err, now);
  }
  if (!args.empty() && args[0] == "sync") {
    // One folder, never an option taken for its name.
    const bool force_delete = args.size() == 3 && args[1] == "--force-delete";
    const std::string& directory = args.back();
    if (args.size() != (force_delete ? 3u : 2u) || directory.starts_with("-")) {
      err << kUsage;
      return 2;
    }
    return RunSync(directory, force_delete, files, out, err, now);
  }
  const bool exporting = !args.empty() && args[0] == "export" && args.size() <= 2;
  const bool importing = !args.empty() && args[0] == "import" && args.size() == 2;
  // An option it does not know (--dir=x, --help after a command) is wrong
  // use, never the name of a file to write or read; "./-x" names such a file.
  const bool unknown_option =
      args.size() == 2 && args[1].starts_with("-") && args[1] != kStandardStream;
  if ((!exporting && !importing) || unknown_option) {
    err << kUsage;
    return 2;
  }
  if (importing) {
    const bool from_stdin = args[1] == kStandardStream;
    std::string text;
    try {
      text = from_stdin ? ReadStream(in) : ReadCalendarFile(args[1]);
    } catch (const Failure& failure) {
      Complain(err, failure.what());
      return 1;
    }
    return ImportCalendar(files, text, from_stdin ? "standard input" : args[1], out, err, now);
  }
  try {
    return Export(args, files, out, err, now);
  } catch (const Failure& failure) {
    Complain(err, failure.what());
    return 1;
  }
}

}  // namespace tolvenar::ical
