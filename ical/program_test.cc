/*
 * Runs the program's commands against an event file and checks the exit status, the exact text on
 * both output streams and what is left in the files. The event file lives in a MemoryFileSystem,
 * which also counts writes and can refuse them or pretend that another run holds the lock. RunWith
 * goes through the command line of RunIcal, while Import hands a calendar text straight to
 * ImportCalendar. Exported files and synced folders are real ones on disk, so those tests work in
 * a ScopedTempDir. Tests share no state, but runs inside one test often build on the event file
 * and folder that the runs before them left.
 */
#include "ical/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/storage/event_file.h"
#include "common/storage/file_system.h"
#include "ical/calendar_format.h"
#include "ical/export.h"
#include "ical/import.h"
#include "ical/vdir.h"
#include "testing/fakes.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar::ical {
namespace {

// The time given to every run in place of the clock, so that what a run produces does not depend
// on when the tests are run.
constexpr std::time_t kNow = 1714979289;

// Reads in binary mode, so that the CR LF line ends of a calendar reach the checks unchanged. A
// file that cannot be opened gives an empty text, which then fails the caller's checks on its
// content.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

/// One run of the program on an event file in memory.
struct RunResult {
  // No exit status of the program (those are 0, 1 and 2), so a result that no run has filled in
  // matches none of the expected values.
  int status = -1;
  std::string out;
  std::string err;
};

// Takes the words after the program's name; input is what "import -" finds on standard input, and
// other commands can leave it empty. The changes a run makes stay in files, so a test can call
// this several times to play successive runs.
RunResult RunWith(MemoryFileSystem& files, const std::vector<std::string>& args,
                  const std::string& input = "") {
  std::ostringstream out;
  std::ostringstream err;
  RunResult run;
  std::istringstream in(input);
  run.status = RunIcal(args, files, in, out, err, kNow);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Skips the command line and the reading of a file: "events.ics" is only the source name that
// messages quote, and no file of that name has to exist.
RunResult Import(MemoryFileSystem& files, const std::string& calendar) {
  std::ostringstream out;
  std::ostringstream err;
  RunResult run;
  run.status = ImportCalendar(files, calendar, "events.ics", out, err, kNow);
  run.out = out.str();
  run.err = err.str();
  return run;
}

/// The records of a file as its lines, CR LF included.
const char kTenRecords[] =
    "186,\"birthday\",\"Ann\"\r\n"
    "60,\"anniversary\",\"Bob & Eve\"\r\n"
    "366,\"taxes\",\"\"\r\n"
    "1,\"Dentist\",\"me, at 10\"\r\n"
    "75,\"Birthday\",\"Fr\x82"
    "d\xe9ric\"\r\n"
    "75,\"the taxes for\",\"\"\r\n"
    "75,\"the birthday\",\"of Ann\"\r\n"
    "200,\"say \"hi\" \\ now\",\"a\",\"b\"\r\n"
    "12,\"\",\"nobody\"\r\n"
    "186,\"birthday\",\"Anna\"\r\n";

// The round trip through a calendar must lose nothing, including quotes, commas, a backslash, an
// empty text and bytes above 127. The records are out of day order on purpose, since the import
// writes its table sorted.
TEST(ProgramTest, AnExportImportedIntoAnEmptyDirectoryGivesTheSameRecordsSorted) {
  MemoryFileSystem original;
  original.Put("TOLVENAR.DAT", kTenRecords);
  const RunResult exported = RunWith(original, {"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");

  // Starts without any event file, so the import has to create it; all ten events are expected in
  // a single write, not one write per event.
  MemoryFileSystem empty;
  const RunResult imported = Import(empty, exported.out);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Added 10 events to TOLVENAR.DAT, skipped 0.\n");
  EXPECT_EQ(empty.writes, 1);

  EventTable expected;
  LoadEvents(original, expected, nullptr);
  // The import sorts before it writes, so the original has to be sorted the same way before the
  // two can be compared by position. Days 75 and 186 occur more than once, so the loop also pins
  // the order of records within one day.
  SortEvents(expected);
  EventTable got;
  LoadEvents(empty, got, nullptr);
  // Stops the test here when the count is off, because the loop below reads records 1 to 10; the
  // table is indexed from 1, not 0.
  ASSERT_EQ(got.count, 10);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(got[i].day_number, expected[i].day_number) << i;
    EXPECT_EQ(got[i].event_text, expected[i].event_text) << i;
    EXPECT_EQ(got[i].person_text, expected[i].person_text) << i;
  }

  // A second import finds every event there already and writes nothing.
  const RunResult again = Import(empty, exported.out);
  EXPECT_EQ(again.status, 0);
  // Only the end is compared, because a line for each of the ten skipped events comes before the
  // counts.
  EXPECT_TRUE(again.out.ends_with("Added 0 events to TOLVENAR.DAT, skipped 10.\n")) << again.out;
  EXPECT_EQ(empty.writes, 1);
}

TEST(ProgramTest, LinesThatCannotBeReadAreCountedAndTheFirstNamedInOneLine) {
  const std::string event =
      "BEGIN:VEVENT\r\nSUMMARY:Ann's birthday\r\nDTSTART;VALUE=DATE:20240704\r\nEND:VEVENT\r\n";
  struct Case {
    std::string bad_lines;
    std::string line;
  } const cases[] = {
      {"one\r\n", "events.ics: 1 line that could not be read was passed over (line 2).\n"},
      {"one\r\ntwo\r\n",
       "events.ics: 2 lines that could not be read were passed over (lines 2, 3).\n"},
      {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n",
       "events.ics: 6 lines that could not be read were passed over (lines 2, 3, 4, 5, 6, "
       "...).\n"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    const RunResult run =
        Import(files, "BEGIN:VCALENDAR\r\n" + c.bad_lines + event + "END:VCALENDAR\r\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.line + "Added 1 event to TOLVENAR.DAT, skipped 0.\n");
  }
}

// Compares whole files byte for byte, at the sizes and contents most likely to break the round
// trip: very long texts, every permitted byte and a full table. Each original has to stay within
// kMaxFileSize, and its export within kMaxCalendarSize, or a file the program accepts could not be
// brought back.
TEST(ProgramTest, AnExportImportedIntoAnEmptyDirectoryGivesTheSameFileForEveryFileWithinItsBound) {
  /// The file the programs write for the records, sorted.
  const auto file_of = [](const std::vector<EventRecord>& records) {
    // Builds the original with the program's own sorting and writing, so that it is already in the
    // form an import writes; otherwise the comparison of bytes at the end would fail on order
    // alone.
    MemoryFileSystem files;
    auto table = std::make_unique<EventTable>();
    for (const EventRecord& record : records) {
      EXPECT_TRUE(RecordRoundTrips(record)) << record.event_text.substr(0, 40);
      // The count goes up before the record is stored, because records are numbered from 1: the
      // first one lands in slot 1, and the range written below runs from 1 to the count.
      table->count = static_cast<int16_t>(table->count + 1);
      (*table)[table->count] = record;
    }
    SortEvents(*table);
    WriteEvents(files, *table, {1, table->count});
    return *files.Read("TOLVENAR.DAT");
  };
  // Every byte that a text of a record can hold: code page 437 from 1 to 255
  // but the line ends and the quote.
  std::string every;
  // The counter is an int, since a char could not count up to 255 on platforms where char is
  // signed, and the loop would not end.
  for (int c = 1; c <= 255; ++c) {
    if (c != '\r' && c != '\n' && c != '"') every += static_cast<char>(c);
  }
  // 255 values less CR, LF and the quote leave 252.
  ASSERT_EQ(every.size(), 252u);
  // Seven names of 3.9 MB together, all of the bytes above; a text of its own.
  std::vector<EventRecord> long_names, long_texts, all_bytes, four_hundred;
  // Each name grows in steps of 252 bytes until it reaches 3,900,000 / 7 = 557,142, so it stops
  // after 2,211 steps at 557,172 bytes. The digit added at the end keeps the seven names different
  // from one another.
  for (int i = 0; i < 7; ++i) {
    std::string name;
    while (name.size() < 3'900'000 / 7) name += every;
    long_names.push_back(
        {static_cast<DayNumber>(10 + i), "", "birthday", name + std::to_string(i)});
  }
  // Here the event text is the long part, 200,003 bytes with its " do", and is not one of the
  // usual words such as "birthday".
  for (int i = 0; i < 3; ++i) {
    long_texts.push_back({static_cast<DayNumber>(100 + i), "",
                          std::string(200'000, static_cast<char>('a' + i)) + " do",
                          std::string(1000, 'p')});
  }
  all_bytes.push_back({1, "", every, every});
  all_bytes.push_back({2, "", "anniversary", every});
  all_bytes.push_back({3, "", "taxes", ""});
  all_bytes.push_back({4, "", every, ""});
  // Fills the table to its limit. Days wrap after 366, so the records for i = 366 to 399 fall on
  // days 1 to 34 again and share them with earlier ones; the number in the person text keeps every
  // record distinct, so none is skipped as a duplicate.
  for (int i = 0; i < kMaxEvents; ++i) {
    four_hundred.push_back({static_cast<DayNumber>(i % 366 + 1), "",
                            i % 3 == 0 ? "birthday" : "Meeting " + std::to_string(i),
                            "Person \x82" + std::to_string(i)});
  }
  const struct {
    std::string what;
    std::vector<EventRecord> records;
  } cases[] = {
      {"seven long names", long_names},
      {"long texts of their own", long_texts},
      {"every character of code page 437", all_bytes},
      {"400 events", four_hundred},
  };
  for (const auto& c : cases) {
    MemoryFileSystem original;
    original.Put("TOLVENAR.DAT", file_of(c.records));
    // Checks the test's own data first: a case that outgrew the limit would say nothing about
    // files within it.
    ASSERT_LE(original.Read("TOLVENAR.DAT")->size(), kMaxFileSize) << c.what;
    const RunResult exported = RunWith(original, {"export"});
    ASSERT_EQ(exported.status, 0) << c.what << ": " << exported.err;
    EXPECT_LE(exported.out.size(), kMaxCalendarSize) << c.what;
    MemoryFileSystem empty;
    const RunResult imported = Import(empty, exported.out);
    EXPECT_EQ(imported.status, 0) << c.what << ": " << imported.err;
    // The plural is fixed in the expected text, so each case needs at least two records; one
    // record would print "1 event".
    EXPECT_EQ(imported.out,
              "Added " + std::to_string(c.records.size()) + " events to TOLVENAR.DAT, skipped 0.\n")
        << c.what;
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both files on a failure,
    // and some of them are megabytes long.
    EXPECT_TRUE(empty.Read("TOLVENAR.DAT") == original.Read("TOLVENAR.DAT")) << c.what;
  }
}

// The file starts with 399 records, which leaves one free place. Events are taken in the order of
// the calendar, not by day: Ann's on day 186 comes first and gets the place, and Bob's on day 1 is
// skipped although it is earlier in the year. An import that runs out of room still ends with
// status 0.
TEST(ProgramTest, AnImportThatDoesNotFitAddsWhatFitsAndSaysWhatDidNot) {
  MemoryFileSystem files;
  std::string content;
  for (int i = 1; i <= kMaxEvents - 1; ++i)
    content += "300,\"x\",\"" + std::to_string(i) + "\"\r\n";
  files.Put("TOLVENAR.DAT", content);
  const RunResult run = Import(
      files,
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:Ann's birthday\r\nDTSTART;VALUE=DATE:20240704\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:Bob's birthday\r\nDTSTART;VALUE=DATE:20240101\r\nEND:VEVENT\r\n"
      "END:VCALENDAR\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Skipped \"Bob's birthday\" on 01/01: TOLVENAR.DAT is full (400 events).\n"
            "Added 1 event to TOLVENAR.DAT, skipped 1.\n");
  EventTable table;
  LoadEvents(files, table, nullptr);
  ASSERT_EQ(table.count, kMaxEvents);
  // Sorted: the new record (day 186) stands before the others (day 300).
  EXPECT_EQ(table[1].person_text, "Ann");
}

// Three ways to fail, at different stages: the event file cannot be written, the existing one
// cannot be read, and the input is no calendar. Each has to end with status 1 and leave the event
// file as it was.
TEST(ProgramTest, AFailedImportWritesNothingAndEndsWithStatus1) {
  const std::string calendar =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nDTSTART;VALUE=DATE:20240101\r\nEND:"
      "VEVENT\r\nEND:VCALENDAR\r\n";
  {
    MemoryFileSystem files;
    files.fail_writes = true;
    const RunResult run = Import(files, calendar);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tolvenar-ical: TOLVENAR.DAT cannot be written: disk full; nothing was imported.\n");
    // No event file existed before, and the failed write must not leave an empty or partial one
    // behind.
    EXPECT_FALSE(files.Get("TOLVENAR.DAT"));
  }
  {
    MemoryFileSystem files;
    // The first record is good and the second is not. The import must refuse the whole file, since
    // writing back only the records it could read would lose the rest.
    files.Put("TOLVENAR.DAT", "5,\"a\",\"b\"\r\nbroken\r\n");
    const RunResult run = Import(files, calendar);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tolvenar-ical: TOLVENAR.DAT line 2: no comma and double quote follow the "
              "day number.; nothing was imported.\n");
    EXPECT_EQ(files.writes, 0);
  }
  {
    MemoryFileSystem files;
    // The input is a line in the event file's own format, which is easily passed by mistake; the
    // import rejects it instead of reporting 0 events added.
    const RunResult run = Import(files, "186,\"birthday\",\"Ann\"\r\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tolvenar-ical: events.ics is neither a calendar nor an address book: no line of it "
              "is BEGIN:VCALENDAR, BEGIN:VEVENT or BEGIN:VCARD; nothing was imported.\n");
    EXPECT_EQ(files.writes, 0);
  }
}

// A held lock is a failure, not something to wait for. The second import uses the same file system
// after the lock is free, which shows that the refusal left nothing behind to block a later run.
TEST(ProgramTest, AnImportRefusesWhileAnotherRunHoldsTheLock) {
  const std::string calendar =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nDTSTART;VALUE=DATE:20240101\r\nEND:"
      "VEVENT\r\nEND:VCALENDAR\r\n";
  MemoryFileSystem files;
  files.Put("TOLVENAR.DAT", "5,\"a\",\"b\"\r\n");
  files.held_elsewhere = true;
  const RunResult refused = Import(files, calendar);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "tolvenar-ical: TOLVENAR.DAT is being changed by another run; nothing was imported.\n");
  EXPECT_EQ(files.writes, 0);

  files.held_elsewhere = false;
  const RunResult imported = Import(files, calendar);
  EXPECT_EQ(imported.status, 0);
  EXPECT_TRUE(files.locked);
  EXPECT_EQ(files.writes, 1);
}

// Day numbers 0 and 999 match no day of the year, so those records are left out and counted on
// standard error, while the export itself still succeeds with status 0. The file goes to a real
// path, not into the MemoryFileSystem, which is why ReadAll fetches it.
TEST(ProgramTest, ExportWritesAFileAndCountsTheRecordsThatAreNoDate) {
  const ScopedTempDir dir("tolvenar-ical-test");
  MemoryFileSystem files;
  files.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann\"\r\n0,\"x\",\"y\"\r\n999,\"x\",\"y\"\r\n");
  const std::string path = dir.PathOf("events.ics");
  const RunResult run = RunWith(files, {"export", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Exported 1 event to " + path + ".\n");
  EXPECT_EQ(
      run.err,
      "tolvenar-ical: left out 2 events of TOLVENAR.DAT whose day number is no date (ERROR).\n");
  const std::string calendar = ReadAll(path);
  EXPECT_TRUE(calendar.starts_with("BEGIN:VCALENDAR\r\n")) << calendar;
  EXPECT_NE(calendar.find("SUMMARY:the birthday of Ann\r\n"), std::string::npos);
}

// The same usage text serves both cases; only the stream and the status differ. The list holds
// missing words, extra words, unknown commands and options, and --force-delete placed after the
// folder or given twice.
TEST(ProgramTest, HelpGoesToStandardOutputAndAWrongCommandToStandardErrorWithStatus2) {
  MemoryFileSystem files;
  const RunResult help = RunWith(files, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: tolvenar-ical export [FILE]")) << help.out;
  EXPECT_EQ(help.err, "");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"import"},
                                             {"export", "a", "b"},
                                             {"list"},
                                             {"--help", "export"},
                                             {"-h"},
                                             {"sync"},
                                             {"sync", "a", "b"},
                                             {"sync", "--dir"},
                                             {"sync", "--force-delete"},
                                             {"sync", "--force", "a"},
                                             {"sync", "a", "--force-delete"},
                                             {"sync", "--force-delete", "--force-delete", "a"}}) {
    const RunResult run = RunWith(files, args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_EQ(run.err, help.out);
    EXPECT_EQ(run.out, "");
  }
  // One file system served all the runs above, so this single check covers every one of them.
  EXPECT_EQ(files.writes, 0);
}

// The event file is missing in all the cases of the table. The last two still complain about the
// name of the target, so that name is checked before the events are loaded. "tolvenar.dat" shows
// that letter case does not matter, and "/x/TOLVENAR.DAT" that the folder in front does not
// either.
TEST(ProgramTest, MissingFilesAndEventFileNamesFailWithStatus1) {
  const ScopedTempDir dir("tolvenar-ical-test");
  MemoryFileSystem files;
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  } const cases[] = {
      {{"export"}, "tolvenar-ical: TOLVENAR.DAT was not found\n"},
      {{"import", dir.PathOf("missing.ics")},
       "tolvenar-ical: " + dir.PathOf("missing.ics") +
           " cannot be read: No such file or directory\n"},
      // The export never makes a file called like an event file.
      {{"export", "tolvenar.dat"}, "tolvenar-ical: tolvenar.dat would be an event file"},
      {{"export", "/x/TOLVENAR.DAT"}, "tolvenar-ical: /x/TOLVENAR.DAT would be an event file"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunWith(files, c.args);
    EXPECT_EQ(run.status, 1) << c.err_start;
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(files.writes, 0);
  // A target in a folder that is not there, named as the user named it.
  MemoryFileSystem with_events;
  // This run needs an event to export; without an event file it would stop at "was not found" and
  // never reach the target.
  with_events.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann\"\r\n");
  const std::string target = dir.PathOf("nodir") + "/x.ics";
  const RunResult run = RunWith(with_events, {"export", target});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tolvenar-ical: " + target + " cannot be written: No such file or directory\n");
}

// One story told over several runs on the same event file and folder, so the order of the steps
// matters: each expected count follows from what the sync before it left. The folder is not
// created here; the first sync is given a path that does not exist yet.
TEST(ProgramTest, SyncSaysWhatItDidInOneLineAndFailsWithStatus1ChangingNothing) {
  const ScopedTempDir dir("tolvenar-ical-test");
  const std::string folder = dir.PathOf("cal");
  MemoryFileSystem files;
  files.Put("TOLVENAR.DAT",
            "186,\"birthday\",\"Ann\"\r\n61,\"Dentist\",\"me\"\r\n0,\"x\",\"y\"\r\n");
  RunResult run = RunWith(files, {"sync", folder});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Synced with " + folder +
                         ": 0 added here, 0 removed here, 2 written there, 0 removed there.\n");
  EXPECT_EQ(
      run.err,
      "tolvenar-ical: left out 1 event of TOLVENAR.DAT whose day number is no date (ERROR).\n");

  // The user deletes the dentist: the next sync removes its file, and the
  // one after that does not bring it back.
  files.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann\"\r\n");
  // A record that was there at the last sync and is gone now counts as deleted by the user, so its
  // file is removed; it is not read back as a new event. The record with day 0 went too, so the
  // line on standard error does not come again.
  run = RunWith(files, {"sync", folder});
  EXPECT_EQ(run.out, "Synced with " + folder +
                         ": 0 added here, 0 removed here, 0 written there, 1 removed there.\n");
  // Nothing to do: nothing printed (cron mails whatever is).
  run = RunWith(files, {"sync", folder});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(files.Get("TOLVENAR.DAT"), "186,\"birthday\",\"Ann\"\r\n");

  // Ann deleted too: the emptied data file is refused, and goes through
  // when the deletion is asked for.
  files.Put("TOLVENAR.DAT", "");
  // Only Ann's event is left in the folder by now, so the message speaks of 1 event. An empty
  // event file looks the same whether the user deleted everything or the data was lost, so the
  // sync stops until --force-delete confirms it.
  run = RunWith(files, {"sync", folder});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tolvenar-ical: TOLVENAR.DAT holds none of the events it held at the last "
            "sync, and the sync would remove 1 event from " +
                folder + "; nothing was changed (tolvenar-ical sync --force-delete " + folder +
                " removes them).\n");
  run = RunWith(files, {"sync", "--force-delete", folder});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Synced with " + folder +
                         ": 0 added here, 0 removed here, 0 written there, 1 removed there.\n");

  files.held_elsewhere = true;
  run = RunWith(files, {"sync", folder});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tolvenar-ical: TOLVENAR.DAT is being changed by another run; nothing was changed.\n");
}

// A file name or a summary can carry terminal commands: ESC [2J clears the screen and ESC ]0; sets
// the window title. Every control character must come out as one "?", so "x", ESC, "[2Jy.ics" is
// printed as "x?[2Jy.ics", and the rest of the name stays legible.
TEST(ProgramTest, NamesFromAFolderReachNoTerminalAsEscapeSequences) {
  const ScopedTempDir dir("tolvenar-ical-test");
  const std::string folder = dir.PathOf("cal");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string name = "x\033[2Jy.ics";
  const EventRecord ann{186, "", "birthday", "Ann"};
  // The export's event, changed by another program: export --dir leaves it
  // alone with a line naming its file.
  std::string changed = EventFileText(ann, EventUid(ann, 0), kNow);
  // Both edits are needed to pass for another program's work: a different product id and a
  // different summary. Should either text be absent, find gives npos and replace throws, so the
  // test fails instead of going on with an unchanged file.
  changed.replace(changed.find(kProductId), std::string(kProductId).size(), "-//Phone//EN");
  changed.replace(changed.find("SUMMARY:"), 8, "SUMMARY:Ann ");
  // The stream is a temporary, destroyed at the end of this statement, so the file is complete and
  // closed before any command reads the folder.
  std::ofstream(folder + "/" + name, std::ios::binary) << changed;
  // And a link, which every command names and passes over.
  ASSERT_EQ(symlink("/etc/passwd", (folder + "/\033]0;title\007.ics").c_str()), 0);

  struct Case {
    std::vector<std::string> args;
    std::string line;  // a line of standard output
  } const cases[] = {
      {{"export", "--dir", folder}, "Left x?[2Jy.ics alone: it was changed elsewhere."},
      {{"import", "--dir", folder},
       "Skipped " + folder + "/?]0;title?.ics: it is a symbolic link."},
      {{"sync", folder}, "Left ?]0;title?.ics alone: it is a symbolic link."},
  };
  // A calendar's summary with control characters, as the import names it.
  const std::string calendar =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
      "DTSTART;VALUE=DATE:20260704\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Bell\x07\x1b[2J\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  // Kept out of the table because its line is only the start of a longer one, while the loop looks
  // for whole lines up to their line end. Bell holds two control characters, BEL and ESC, and each
  // shows up as "?" both in the summary and in the list of characters left out.
  const Case from_input{{"import", "-"}, "Added \"Bell??[2J\" on 07/04 without \"?\", \"?\""};
  // Each command gets a new event file, but all three use the same folder, one after the other.
  // Finding these files is no failure, so the status is 0 every time.
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann\"\r\n");
    const RunResult run = RunWith(files, c.args);
    EXPECT_EQ(run.status, 0) << c.args[0] << run.err;
    EXPECT_EQ(run.out.find('\033'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\007'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.line + "\n"), std::string::npos) << run.out;
  }
  MemoryFileSystem files;
  const RunResult run = RunWith(files, from_input.args, calendar);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\033'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\007'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(from_input.line), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tolvenar::ical
