#include "ical/vdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/base/unique_fd.h"
#include "common/storage/disk_folder.h"
#include "ical/calendar_format.h"
#include "ical/export.h"
#include "ical/program.h"
#include "ical/sync.h"
#include "testing/fakes.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar::ical {
namespace {

constexpr std::time_t kNow = 1714979289;

/// A directory of its own, removed with what it holds at the end.
class Vdir {
 public:
  const std::string& path() const { return dir_.path(); }
  /// The names in the directory, sorted.
  std::vector<std::string> AllNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path() + "/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path() + "/" + name, std::ios::binary) << content;
  }

 private:
  ScopedTempDir dir_{"tolvenar-vdir-test"};
};

EventTable TableOf(const std::vector<EventRecord>& records) {
  EventTable table;
  for (const EventRecord& record : records) {
    table.count = static_cast<int16_t>(table.count + 1);
    table[table.count] = record;
  }
  return table;
}

const EventRecord kAnn{186, "", "birthday", "Ann Lee"};
const EventRecord kBob{60, "", "anniversary", "Bob & Eve"};
const EventRecord kTaxes{105, "", "taxes", ""};
const EventRecord kDentist{2, "", "Dentist at 10", "Dr. G\x81nther"};

std::string FileOf(const EventRecord& record, int occurrence = 0) {
  return EventUid(record, occurrence) + ".ics";
}

/// The day numbers and texts of events, as "186 birthday/Ann Lee".
std::vector<std::string> Described(const std::vector<CalendarEvent>& events) {
  std::vector<std::string> described;
  for (const CalendarEvent& event : events) {
    described.push_back(event.record
                            ? std::to_string(event.record->day_number) + " " +
                                  event.record->event_text + "/" + event.record->person_text
                            : event.name + ": " + event.problem);
  }
  std::sort(described.begin(), described.end());
  return described;
}

/// A calendar of one event, as another program writes it.
std::string ForeignEvent(const std::string& uid, const std::string& summary,
                         const std::string& product = "-//Phone//Calendar//EN") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:" + product + "\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20240101T000000Z\r\n"
         "DTSTART;VALUE=DATE:20000704\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:" +
         summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(VdirTest, OneFilePerEventNamedByItsUidThatReadsBackAndIsWrittenOnce) {
  Vdir vdir;
  // Two equal records get two files.
  const EventTable table = TableOf({kAnn, kBob, kTaxes, kDentist, kAnn});
  VdirExport result = ExportToVdir(table, vdir.path(), kNow);
  EXPECT_EQ(result.exported, 5);
  EXPECT_EQ(result.written, 5);
  EXPECT_EQ(result.removed, 0);
  std::vector<std::string> expected = {FileOf(kAnn), FileOf(kBob), FileOf(kTaxes), FileOf(kDentist),
                                       FileOf(kAnn, 1)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(vdir.AllNames(), expected);
  const std::string ann = vdir.Read(FileOf(kAnn));
  EXPECT_NE(ann.find("UID:" + EventUid(kAnn, 0) + "\r\n"), std::string::npos) << ann;
  EXPECT_NE(ann.find(std::string("PRODID:") + kProductId + "\r\n"), std::string::npos);
  EXPECT_EQ(ann.find("BEGIN:VEVENT"), ann.rfind("BEGIN:VEVENT"));

  EXPECT_EQ(
      Described(ReadVdir(vdir.path(), kNow).events),
      (std::vector<std::string>{"105 taxes/", "186 birthday/Ann Lee", "186 birthday/Ann Lee",
                                "2 Dentist at 10/Dr. G\x81nther", "60 anniversary/Bob & Eve"}));

  // A later export (another time stamp) leaves every file as it is: a sync
  // engine sees no change.
  struct stat before;
  ASSERT_EQ(stat((vdir.path() + "/" + FileOf(kAnn)).c_str(), &before), 0);
  result = ExportToVdir(table, vdir.path(), kNow + 86400);
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(result.removed, 0);
  EXPECT_EQ(vdir.Read(FileOf(kAnn)), ann);
  struct stat after;
  ASSERT_EQ(stat((vdir.path() + "/" + FileOf(kAnn)).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(VdirTest, RemovesOnlyItsOwnFilesAndLeavesEventsChangedElsewhereAlone) {
  Vdir vdir;
  ExportToVdir(TableOf({kAnn, kBob, kTaxes}), vdir.path(), kNow);
  // Files of other programs: one of theirs, one that looks like ours in name
  // only, and our own file of Bob's event changed on a phone.
  vdir.Write("other.ics", ForeignEvent("other", "Dentist"));
  const std::string fake_uid = "0123456789abcdef@tolvenar";
  vdir.Write(fake_uid + ".ics", ForeignEvent(fake_uid, "Ann's birthday"));
  vdir.Write(FileOf(kBob), ForeignEvent(EventUid(kBob, 0), "Anniversary of Bob & Eva"));
  vdir.Write(".hidden.ics", "not read");

  // Ann's birthday is gone from the table, the changed event of Bob has been
  // imported beside the old one.
  const EventRecord bob_and_eva{186, "", "anniversary", "Bob & Eva"};
  const VdirExport result = ExportToVdir(TableOf({kBob, kTaxes, bob_and_eva}), vdir.path(), kNow);
  EXPECT_EQ(result.removed, 1);
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(result.lines,
            std::vector<std::string>{"Left " + FileOf(kBob) + " alone: it was changed elsewhere."});
  std::vector<std::string> expected = {".hidden.ics", "other.ics", fake_uid + ".ics", FileOf(kBob),
                                       FileOf(kTaxes)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(vdir.AllNames(), expected);

  // A file of ours whose event was edited elsewhere with our product
  // identifier kept (a text editor): its record no longer gives its UID. The
  // import adds the edited event; the export reverts nothing and writes no
  // second file for the edited event.
  std::string edited = vdir.Read(FileOf(kTaxes));
  edited.replace(edited.find("20000414"), 8, "20000415");
  vdir.Write(FileOf(kTaxes), edited);
  const EventRecord taxes_moved{106, "", "taxes", ""};
  const VdirExport again = ExportToVdir(TableOf({kTaxes, taxes_moved}), vdir.path(), kNow);
  EXPECT_EQ(again.written, 0);
  EXPECT_EQ(again.removed, 0);
  EXPECT_EQ(again.lines, std::vector<std::string>{"Left " + FileOf(kTaxes) +
                                                  " alone: it was changed elsewhere."});
  EXPECT_EQ(vdir.Read(FileOf(kTaxes)), edited);
  EXPECT_EQ(vdir.AllNames(), expected);
  // Nor is it removed once the table holds neither.
  EXPECT_EQ(ExportToVdir(TableOf({}), vdir.path(), kNow).removed, 0);
  EXPECT_EQ(vdir.Read(FileOf(kTaxes)), edited);
}

TEST(VdirTest, FilesThatASyncEngineSavedUnderOtherNamesAreStillOurs) {
  // A sync engine saves a file it downloads under a random name when the UID
  // holds characters such as '@'.
  Vdir vdir;
  ExportToVdir(TableOf({kAnn, kBob, kTaxes}), vdir.path(), kNow);
  int counter = 0;
  for (const std::string& name : vdir.AllNames()) {
    std::filesystem::rename(vdir.path() + "/" + name,
                            vdir.path() + "/08707330-" + std::to_string(++counter) + ".ics");
  }
  const std::vector<std::string> downloaded = vdir.AllNames();

  VdirExport result = ExportToVdir(TableOf({kAnn, kBob, kTaxes}), vdir.path(), kNow + 60);
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(result.removed, 0);
  EXPECT_EQ(vdir.AllNames(), downloaded);

  // Bob's event deleted: its file goes, whatever its name, and an import
  // does not bring it back.
  result = ExportToVdir(TableOf({kAnn, kTaxes}), vdir.path(), kNow + 60);
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(result.removed, 1);
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(vdir.AllNames().size(), 2u);
  EXPECT_EQ(Described(ReadVdir(vdir.path(), kNow).events),
            (std::vector<std::string>{"105 taxes/", "186 birthday/Ann Lee"}));
}

TEST(VdirTest, WritesNeitherThroughLinksNorIntoEntriesThatAreNoFiles) {
  ScopedTempDir parent("tolvenar-vdir-links");
  const std::string dir = parent.path() + "/v";
  const std::string outside = parent.path() + "/outside";
  std::ofstream(outside, std::ios::binary) << "keep me";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  const std::string ann = EventUid(kAnn, 0);
  const std::string bob = EventUid(kBob, 0);
  // Another spelling of Ann's file, a link pointing outside; a link that
  // points nowhere and a directory under the names of Bob's and the taxes'.
  ASSERT_EQ(symlink("../outside", (dir + "/" + ann + ".ICS").c_str()), 0);
  ASSERT_EQ(symlink("../nowhere", (dir + "/" + bob + ".ics").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/" + FileOf(kTaxes)).c_str(), 0777), 0);

  const VdirExport result = ExportToVdir(TableOf({kAnn, kBob, kTaxes}), dir, kNow);
  EXPECT_EQ(result.written, 1);
  EXPECT_EQ(result.lines, (std::vector<std::string>{
                              "Left " + bob + ".ics alone: it is a symbolic link.",
                              "Left " + FileOf(kTaxes) + " alone: it is not a regular file."}));
  std::ifstream in(outside, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "keep me");
  struct stat info;
  ASSERT_EQ(lstat((dir + "/" + ann + ".ics").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_NE(access((parent.path() + "/nowhere").c_str(), F_OK), 0);
  ASSERT_EQ(lstat((dir + "/" + ann + ".ICS").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(VdirTest, LinksPlantedBetweenAnyTwoStepsNeverSendAWriteOutOfTheFolder) {
  // A shared folder (mode 1777) where someone else swaps a link in at the
  // name of the next step, at random steps: links to files outside, and
  // links to names outside that do not exist yet. Over 100 runs of the
  // export and the sync, nothing outside is written or made.
  ScopedTempDir parent("tolvenar-vdir-race");
  const std::string outside = parent.path() + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
  for (int i = 0; i < 4; ++i) {
    std::ofstream(outside + "/victim" + std::to_string(i), std::ios::binary) << "keep me";
  }
  const auto outside_state = [&outside] {
    std::vector<std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      state.push_back(entry.path().filename().string() + "=" + content.str());
    }
    std::sort(state.begin(), state.end());
    return state;
  };
  const std::vector<std::string> before = outside_state();

  std::mt19937 random(29);
  int planted = 0;
  int written_outside = 0;
  int refused = 0;
  for (int run = 0; run < 100; ++run) {
    const std::string dir = parent.path() + "/v" + std::to_string(run);
    ASSERT_EQ(mkdir(dir.c_str(), 01777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const int odds = 1 + run % 3;  // a link before every step, every second, every third
    // Each run opens the folder afresh (and locks it for itself).
    const auto opened = [&] {
      DiskFolder folder = DiskFolder::Open(dir, /*create=*/false);
      folder.before_step = [&](const std::string& name) {
        if (random() % static_cast<unsigned>(odds) != 0) return;
        const std::string path = dir + "/" + name;
        unlink(path.c_str());
        const std::string target = random() % 2 == 0
                                       ? outside + "/victim" + std::to_string(random() % 4)
                                       : outside + "/new" + std::to_string(run);
        if (symlink(target.c_str(), path.c_str()) == 0) ++planted;
      };
      return folder;
    };
    std::vector<EventRecord> records = {kAnn, kBob, kTaxes, kDentist};
    {
      DiskFolder folder = opened();
      try {
        ExportToVdir(TableOf(records), folder, kNow);
      } catch (const Failure&) {
        ++refused;  // a link at a name it must read: the run stops there
      }
    }
    records.pop_back();
    {
      DiskFolder folder = opened();
      try {
        ExportToVdir(TableOf(records), folder, kNow);
      } catch (const Failure&) {
        ++refused;  // a link at a name it must read: the run stops there
      }
    }
    MemoryFileSystem files;
    files.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann\"\r\n60,\"x\",\"\"\r\n");
    {
      DiskFolder folder = opened();
      try {
        SyncWithFolder(files, "/x/TOLVENAR.DAT", folder, kNow);
      } catch (const Failure&) {
        ++refused;  // a link at a name it must read: the run stops there
      }
    }
    files.Put("TOLVENAR.DAT", "60,\"x\",\"\"\r\n");
    {
      DiskFolder folder = opened();
      try {
        SyncWithFolder(files, "/x/TOLVENAR.DAT", folder, kNow);
      } catch (const Failure&) {
        ++refused;  // a link at a name it must read: the run stops there
      }
    }
    if (outside_state() != before) ++written_outside;
  }
  EXPECT_GT(planted, 500);
  EXPECT_LT(refused, 400) << "the runs did too little to show anything";
  EXPECT_EQ(written_outside, 0);
  EXPECT_EQ(outside_state(), before);
}

TEST(VdirTest, TheTemporaryFilesOfRunsThatWereEndedAreRemovedByTheNextOne) {
  // What a run killed while it wrote leaves: its hidden temporary files.
  // The next export and the next sync remove them, and nothing else.
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "export --dir");
    Vdir vdir;
    const std::vector<std::string> others = {".tolvenar-abc.tmp", ".tolvenar-abcdefgh.ics",
                                             "tolvenar-abcdefgh.tmp", ".other-abcdefgh.tmp"};
    for (const std::string& name : others) vdir.Write(name, "not ours");
    vdir.Write(".tolvenar-abcdefgh.tmp", "BEGIN:VCALENDAR\r\n");
    vdir.Write(".tolvenar-Z9y8X7w6.tmp", "");
    if (sync) {
      MemoryFileSystem files;
      files.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann Lee\"\r\n");
      DiskFolder folder = DiskFolder::Open(vdir.path(), /*create=*/false);
      SyncWithFolder(files, "/x/TOLVENAR.DAT", folder, kNow);
    } else {
      ExportToVdir(TableOf({kAnn}), vdir.path(), kNow);
    }
    std::vector<std::string> expected = others;
    expected.push_back(FileOf(kAnn));
    if (sync) expected.push_back(std::string(kSyncRecordName));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(vdir.AllNames(), expected);
  }
}

TEST(VdirTest, TheDirectoryIsReadUpToOneBoundInAll) {
  Vdir vdir;
  // Files under the bound of a file, over the bound of the directory (sparse:
  // they cost no room), and one file larger than a file may be, which is not
  // read and does not count.
  const size_t size = kMaxVdirFileBytes - 64;
  for (size_t i = 0; i <= kMaxVdirBytes / size + 1; ++i) {
    const std::string path = vdir.path() + "/f" + std::to_string(i) + ".ics";
    vdir.Write("f" + std::to_string(i) + ".ics", "");
    std::filesystem::resize_file(path, i == 0 ? 1 << 30 : size);
  }
  const std::string message = vdir.path() + " holds more than 64 MiB of .ics files";
  try {
    ReadVdir(vdir.path(), kNow);
    ADD_FAILURE() << "the import read it all";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.what(), message);
  }
  try {
    ExportToVdir(TableOf({kAnn}), vdir.path(), kNow);
    ADD_FAILURE() << "the export read it all";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.what(), message);
  }
  EXPECT_NE(access((vdir.path() + "/" + FileOf(kAnn)).c_str(), F_OK), 0);
}

TEST(VdirTest, AFolderAnotherRunHoldsIsNotWritten) {
  Vdir vdir;
  // Another run's lock: the directory locked through a descriptor of its own.
  const UniqueFd other(open(vdir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(other);
  ASSERT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0);
  try {
    ExportToVdir(TableOf({kAnn}), vdir.path(), kNow);
    ADD_FAILURE() << "the export wrote";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.what(), vdir.path() + " is being changed by another run");
  }
  EXPECT_EQ(vdir.AllNames(), std::vector<std::string>{});
}

TEST(VdirTest, AnEventFileIsTheTextLibicalWritesForTheCalendarOfTheEvent) {
  // Texts that libical folds, escapes or cannot date, and one of each kind.
  const std::string long_text(300, 'x');
  const std::vector<EventRecord> records = {
      kAnn,
      kBob,
      kTaxes,
      kDentist,
      EventRecord{300, "", long_text, "Ann, Bob; Eve\\ and \x81 " + long_text},
      EventRecord{0, "", "no date", ""}};
  for (const EventRecord& record : records) {
    const std::string uid = EventUid(record, 0);
    ComponentPtr calendar = NewExportCalendar();
    ComponentPtr event = EventComponent(record, uid, kNow);
    if (event) icalcomponent_add_component(calendar.get(), event.release());
    EXPECT_EQ(EventFileText(record, uid, kNow), CalendarText(calendar.get())) << record.event_text;
  }
}

TEST(VdirTest, LibicalsReportsStayOffStandardErrorAndUnreadableLinesAreCounted) {
  Vdir vdir;
  vdir.Write("bad.ics",
             "END:VEVENT\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\ngarbage line\r\n"
             "BEGIN:VEVENT\r\nSUMMARY:x\r\nDTSTART;VALUE=DATE:20000101\r\n"
             "RRULE:FREQ=YEARLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  testing::internal::CaptureStderr();
  ExportToVdir(TableOf({kAnn}), vdir.path(), kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadVdir(vdir.path(), kNow).unreadable_lines, 1);

  MemoryFileSystem files;
  std::istringstream no_input;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunIcal({"import", "--dir", vdir.path()}, files, no_input, out, err, kNow), 0)
      << err.str();
  EXPECT_TRUE(
      out.str().starts_with(vdir.path() + ": 1 line that could not be read was passed over.\n"))
      << out.str();
}

TEST(VdirTest, ImportDirAddsWhatTheFilesHoldAndNamesTheFilesItCannotRead) {
  Vdir vdir;
  ExportToVdir(TableOf({kAnn, kDentist}), vdir.path(), kNow);
  vdir.Write("broken.ics", "BEGIN:VCARD\r\nEND:VCARD\r\n");
  // UTF-16 with a high surrogate that no low one follows.
  vdir.Write("broken16.ics", std::string("\xFF\xFE\x00\xD8"
                                         "A\x00",
                                         6));
  vdir.Write("phone.ics", ForeignEvent("x1", "Birthday of Cyd"));

  MemoryFileSystem files;
  std::istringstream no_input;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunIcal({"import", "--dir", vdir.path()}, files, no_input, out, err, kNow), 0)
      << err.str();
  EXPECT_EQ(out.str(), "Skipped " + vdir.path() +
                           "/broken.ics: it holds no iCalendar calendar.\n"
                           "Skipped " +
                           vdir.path() +
                           "/broken16.ics: it is UTF-16 that cannot be read.\n"
                           "Added 3 events to TOLVENAR.DAT, skipped 2.\n");
  EXPECT_EQ(files.writes, 1);
  EXPECT_EQ(*files.Get("TOLVENAR.DAT"),
            "2,\"Dentist at 10\",\"Dr. G\x81nther\"\r\n186,\"birthday\",\"Ann Lee\"\r\n"
            "186,\"birthday\",\"Cyd\"\r\n");

  // And export --dir writes what the event file holds.
  Vdir again;
  std::ostringstream out2;
  EXPECT_EQ(RunIcal({"export", "--dir", again.path()}, files, no_input, out2, err, kNow), 0)
      << err.str();
  EXPECT_EQ(out2.str(), "Exported 3 events to " + again.path() + ": 3 written, 0 removed.\n");

  // Without its directory, --dir is wrong use (and no file called "--dir").
  for (const char* command : {"export", "import"}) {
    std::ostringstream usage_out;
    std::ostringstream usage_err;
    EXPECT_EQ(RunIcal({command, "--dir"}, files, no_input, usage_out, usage_err, kNow), 2);
    EXPECT_TRUE(usage_err.str().starts_with("usage: tolvenar-ical")) << usage_err.str();
    EXPECT_NE(access("--dir", F_OK), 0);
  }

  std::ostringstream out3;
  std::ostringstream err3;
  EXPECT_EQ(
      RunIcal({"import", "--dir", again.path() + "/missing"}, files, no_input, out3, err3, kNow),
      1);
  EXPECT_EQ(err3.str(), "tolvenar-ical: " + again.path() +
                            "/missing cannot be read: No such file or directory; nothing was "
                            "imported.\n");
}

}  // namespace
}  // namespace tolvenar::ical
