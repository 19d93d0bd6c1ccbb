#include "ical/sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "common/base/unique_fd.h"
#include "common/storage/disk_file_system.h"
#include "common/storage/disk_folder.h"
#include "ical/export.h"
#include "ical/text.h"
#include "ical/vdir.h"
#include "testing/failure_of.h"
#include "testing/fakes.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar::ical {
namespace {

constexpr std::time_t kNow = 1714979289;
constexpr const char* kDataFile = "/home/ann/TOLVENAR.DAT";

TEST(SyncRulesTest, EachEventByWhatBothSidesHeldBeforeAndHoldNow) {
  using A = SyncAction;
  struct Row {
    bool here_before, here_now, there_before, there_now, there_changed;
    SyncAction expected;
    const char* rule;
  };
  const Row rows[] = {
      {1, 1, 1, 1, 0, A::kNone, "held on both sides, unchanged"},
      {1, 1, 1, 1, 1, A::kNone, "its file changed, the event still the same"},
      {0, 1, 0, 0, 0, A::kWriteThere, "new here"},
      {0, 0, 0, 1, 1, A::kAddHere, "new there"},
      {0, 1, 0, 1, 1, A::kNone, "new on both sides (the first sync): paired, not doubled"},
      {1, 0, 1, 1, 0, A::kRemoveThere, "deleted here, file unchanged there"},
      {1, 1, 1, 0, 0, A::kRemoveHere, "deleted there (or changed there into another event)"},
      {1, 0, 1, 1, 1, A::kKeepThere, "deleted here, its file changed there: kept"},
      {1, 0, 1, 0, 0, A::kNone, "deleted on both sides"},
      {0, 0, 1, 1, 0, A::kNone, "there alone before (the import skipped it), unchanged"},
      {0, 0, 1, 1, 1, A::kAddHere, "there alone before, its file changed: tried again"},
      {0, 1, 1, 0, 0, A::kWriteThere, "deleted there while added here again: kept"},
      {1, 0, 0, 1, 1, A::kAddHere, "deleted here while added there again: kept"},
      {1, 1, 0, 0, 0, A::kWriteThere, "here alone before (its file went missing): written"},
      {0, 0, 0, 0, 0, A::kNone, "on neither side"},
  };
  for (const Row& row : rows) {
    const SyncSides sides{row.here_before, row.here_now, row.there_before, row.there_now,
                          row.there_changed};
    EXPECT_EQ(DecideSync(sides), row.expected) << row.rule;
  }
}

/// An event file in memory and a folder on disk, synced with each other.
class SyncTest : public ::testing::Test {
 protected:
  void SetData(const std::string& lines) { files_.Put("TOLVENAR.DAT", lines); }
  std::string Data() const { return files_.Get("TOLVENAR.DAT").value_or("(none)"); }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  /// The .ics files of the folder, sorted.
  std::vector<std::string> IcsNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename();
      if (name.ends_with(".ics")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  /// The summaries of the folder's files, sorted.
  std::vector<std::string> Summaries() const {
    std::vector<std::string> summaries;
    for (const std::string& name : IcsNames()) {
      for (const CalendarEvent& event : ReadCalendar(ReadFile(name), name, kNow).events) {
        summaries.push_back(event.name);
      }
    }
    std::sort(summaries.begin(), summaries.end());
    return summaries;
  }
  SyncResult Sync(const std::string& data_file = kDataFile) {
    DiskFolder folder = DiskFolder::Open(dir_.path(), /*create=*/false);
    return SyncWithFolder(files_, data_file, folder, kNow);
  }
  /// "added here, removed here, written there, removed there".
  static std::string Counts(const SyncResult& result) {
    return std::to_string(result.added_here) + " " + std::to_string(result.removed_here) + " " +
           std::to_string(result.written_there) + " " + std::to_string(result.removed_there);
  }

  /// Every entry of the folder gone, the record among them, and no event
  /// file: a fresh start for the next row of a table.
  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    files_ = MemoryFileSystem();
  }
  /// The name of the one .ics file that holds text.
  std::string FileHolding(const std::string& text) const {
    std::string found;
    for (const std::string& name : IcsNames()) {
      if (ReadFile(name).find(text) != std::string::npos) found = name;
    }
    return found;
  }
  std::string Record() const { return ReadFile(std::string(kSyncRecordName)); }
  /// The failure of a sync that must fail; "" when it ran.
  std::string SyncFailure(bool force_delete = false) {
    try {
      DiskFolder folder = DiskFolder::Open(dir_.path(), /*create=*/false);
      SyncWithFolder(files_, kDataFile, folder, kNow, force_delete);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "";
  }

  MemoryFileSystem files_;
  ScopedTempDir dir_{"tolvenar-sync-test"};
};

/// A calendar of one event, as a phone writes it.
std::string PhoneEvent(const std::string& uid, const std::string& summary,
                       const std::string& date = "20000704") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//Calendar//EN\r\nBEGIN:VEVENT\r\nUID:" +
         uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:" + date +
         "\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

constexpr const char* kAnn = "186,\"birthday\",\"Ann\"\r\n";
constexpr const char* kDentist = "61,\"Dentist\",\"me\"\r\n";

TEST_F(SyncTest, TheFirstSyncJoinsBothSidesAndASecondOneChangesNothing) {
  // The folder holds Ann already (an earlier export) and a phone's event;
  // the event file holds Ann and the dentist.
  SetData(std::string(kDentist) + kAnn);
  const EventRecord ann{186, "", "birthday", "Ann"};
  WriteFile(EventUid(ann, 0) + ".ics", EventFileText(ann, EventUid(ann, 0), kNow));
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Carl's birthday"));

  SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "1 0 1 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  EXPECT_EQ(Data(), std::string(kDentist) + kAnn + "186,\"birthday\",\"Carl\"\r\n");
  EXPECT_EQ(Summaries(),
            (std::vector<std::string>{"\"Carl's birthday\" on 07/04", "\"Dentist me\" on 03/01",
                                      "\"the birthday of Ann\" on 07/04"}));
  struct stat record_before;
  ASSERT_EQ(stat(Path(std::string(kSyncRecordName)).c_str(), &record_before), 0);

  const int writes = files_.writes;
  result = Sync(kDataFile);
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(files_.writes, writes) << "the event file was rewritten";
  struct stat record_after;
  ASSERT_EQ(stat(Path(std::string(kSyncRecordName)).c_str(), &record_after), 0);
  EXPECT_EQ(record_after.st_ino, record_before.st_ino) << "the record was rewritten";
}

TEST_F(SyncTest, DeletionsAndChangesReachTheOtherSide) {
  SetData(std::string(kDentist) + kAnn);
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Carl's birthday"));
  WriteFile("phone-2.ics", PhoneEvent("phone-2", "Party", "20001231"));
  ASSERT_EQ(Counts(Sync()), "2 0 2 0");
  ASSERT_EQ(IcsNames().size(), 4u);

  // Deleted here: its file goes. Deleted there: its record goes. Changed
  // there: the new event replaces the old one.
  SetData(std::string(kAnn) + "186,\"birthday\",\"Carl\"\r\n" + "366,\"Party\",\"\"\r\n");
  std::filesystem::remove(Path("phone-1.ics"));
  WriteFile("phone-2.ics", PhoneEvent("phone-2", "New Year's party", "20001231"));
  const SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "1 2 0 1");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  EXPECT_EQ(Data(), std::string(kAnn) + "366,\"New Year's party\",\"\"\r\n");
  EXPECT_EQ(Summaries(), (std::vector<std::string>{"\"New Year's party\" on 12/31",
                                                   "\"the birthday of Ann\" on 07/04"}));
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");
}

TEST_F(SyncTest, AnEventChangedOnBothSidesIsKeptBothWaysWithALine) {
  SetData(kAnn);
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Party", "20001231"));
  ASSERT_EQ(Counts(Sync()), "1 0 1 0");

  // Here the party becomes a dinner, there a New Year's party; here Ann is
  // deleted while the phone changes her file (an alarm only): it comes back.
  const std::string ann_file = IcsNames()[0] == "phone-1.ics" ? IcsNames()[1] : IcsNames()[0];
  SetData("366,\"Dinner\",\"\"\r\n");
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "New Year's party", "20001231"));
  std::string ann = ReadFile(ann_file);
  ann.replace(ann.find("TRIGGER:PT9H"), 12, "TRIGGER:PT8H");
  WriteFile(ann_file, ann);

  const SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "2 0 1 0");
  EXPECT_EQ(result.lines,
            (std::vector<std::string>{
                "Kept both versions of \"the birthday of Ann\": it was changed both here and in " +
                    dir_.path() + ".",
                "Kept both versions of \"Party\": it was changed both here and in " + dir_.path() +
                    "."}));
  EXPECT_EQ(Data(), std::string(kAnn) +
                        "366,\"Dinner\",\"\"\r\n"
                        "366,\"New Year's party\",\"\"\r\n");
  EXPECT_EQ(Summaries(),
            (std::vector<std::string>{"\"Dinner\" on 12/31", "\"New Year's party\" on 12/31",
                                      "\"the birthday of Ann\" on 07/04"}));
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");
}

/// A calendar of one event without a rule, as a feed gives a day of one year.
std::string FeedEvent(const std::string& uid, const std::string& summary, const std::string& date,
                      const std::string& rule = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Feed//Holidays//EN\r\nBEGIN:VEVENT\r\nUID:" +
         uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:" + date + "\r\n" + rule +
         "SUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST_F(SyncTest, AFeedOfAFileAYearIsOneYearlyEventAndWhatItSkipsStaysThere) {
  // Christmas on the same day every year, Good Friday on another day each
  // year, a day of the Chinese year: 3 files of a feed a year, and Ann here.
  SetData(kAnn);
  const std::vector<std::string> good_fridays = {"20240329", "20250418", "20260403"};
  for (int year = 0; year < 3; ++year) {
    const std::string y = std::to_string(2024 + year);
    WriteFile("xmas-" + y + ".ics", FeedEvent("x" + y, "Christmas", y + "1225"));
    WriteFile("gf-" + y + ".ics", FeedEvent("g" + y, "Good Friday", good_fridays[year]));
  }
  WriteFile("cny.ics",
            FeedEvent("c", "Chinese New Year", "20240210", "RRULE:RSCALE=CHINESE;FREQ=YEARLY\r\n"));
  const std::string good_friday_line =
      "Skipped \"Good Friday\": it falls on different days in different years.";
  SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "1 0 1 0");
  EXPECT_EQ(result.lines, (std::vector<std::string>{
                              "Skipped \"Chinese New Year\" on 02/10: its yearly day is one "
                              "of another calendar (CHINESE).",
                              good_friday_line}));
  EXPECT_EQ(Data(), std::string(kAnn) + "360,\"Christmas\",\"\"\r\n");
  ASSERT_EQ(IcsNames().size(), 8u);
  // Nothing changed: no line, and the skipped events are not new again.
  result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});

  // A new year of the feed joins its summary's files as they were: one more
  // Christmas file of the event held here, one more Good Friday skipped.
  WriteFile("xmas-2027.ics", FeedEvent("x2027", "Christmas", "20271225"));
  WriteFile("gf-2027.ics", FeedEvent("g2027", "Good Friday", "20270326"));
  result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{good_friday_line});
  EXPECT_EQ(Data(), std::string(kAnn) + "360,\"Christmas\",\"\"\r\n");

  // Christmas deleted here: the files that stand for it go (by the rule for
  // a file unchanged there); those of the skipped events stay.
  SetData(kAnn);
  result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 4");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  const std::vector<std::string> left = IcsNames();
  EXPECT_EQ(left.size(), 6u);
  EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                           [](const std::string& name) { return name.starts_with("xmas"); }));
  EXPECT_EQ(Data(), kAnn);
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");

  // A new year of Christmas is new there: it comes back, once.
  WriteFile("xmas-2028.ics", FeedEvent("x2028", "Christmas", "20281225"));
  EXPECT_EQ(Counts(Sync()), "1 0 0 0");
  EXPECT_EQ(Data(), std::string(kAnn) + "360,\"Christmas\",\"\"\r\n");
}

TEST_F(SyncTest, AFileWhoseBytesTheRecordKnowsIsNotParsed) {
  SetData(kAnn);
  ASSERT_EQ(Counts(Sync()), "0 0 1 0");
  // The record vouches for the file's bytes: bytes that hold no calendar at
  // all, which a parse would report, stand for Ann as the record says.
  const std::string name = IcsNames().at(0);
  const std::string garbage = "not a calendar";
  WriteFile(name, garbage);
  std::optional<SyncRecord> record = ParseSyncRecord(ReadFile(std::string(kSyncRecordName)));
  ASSERT_TRUE(record);
  StableHash hash;
  hash.Add(garbage);
  record->files.at(name).size = garbage.size();
  record->files.at(name).hash = hash.value();
  WriteFile(std::string(kSyncRecordName), FormatSyncRecord(*record));

  const SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  // Changed bytes are read again: the file holds no calendar now.
  WriteFile(name, garbage + "!");
  EXPECT_EQ(Sync().lines,
            std::vector<std::string>{"Left " + name +
                                     " alone: it holds no iCalendar calendar; its event stays in "
                                     "TOLVENAR.DAT."});
  // And the line names what is wrong with it.
  WriteFile(name, std::string("\xFF\xFE\x00\xD8", 4));
  EXPECT_EQ(Sync().lines,
            std::vector<std::string>{"Left " + name +
                                     " alone: it is UTF-16 that cannot be read; its event stays in "
                                     "TOLVENAR.DAT."});
  EXPECT_EQ(Data(), kAnn);
}

TEST_F(SyncTest, AFileThatCannotBeReadIsNeitherDeletedNorTakenForDeleted) {
  SetData(std::string(kDentist) + kAnn);
  ASSERT_EQ(Counts(Sync()), "0 0 2 0");
  // Ann's file becomes a link (someone else's, in a shared folder): her
  // event stays here, and her file stays there even when she is deleted here.
  std::string ann_file;
  for (const std::string& name : IcsNames()) {
    if (ReadFile(name).find("Ann") != std::string::npos) ann_file = name;
  }
  ASSERT_FALSE(ann_file.empty());
  std::filesystem::remove(Path(ann_file));
  std::filesystem::create_symlink("/etc/hostname", Path(ann_file));
  const std::string line =
      "Left " + ann_file + " alone: it is a symbolic link; its event stays in TOLVENAR.DAT.";
  SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{line});
  EXPECT_EQ(Data(), std::string(kDentist) + kAnn);
  SetData(kDentist);
  result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{line});
  EXPECT_TRUE(std::filesystem::is_symlink(Path(ann_file)));
}

TEST_F(SyncTest, AFolderOfAnotherEventFileIsRefusedWithNothingChanged) {
  SetData(kAnn);
  ASSERT_EQ(Counts(Sync()), "0 0 1 0");
  const std::vector<std::string> names = IcsNames();
  SetData(kDentist);
  try {
    Sync("/home/bob/TOLVENAR.DAT");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              dir_.path() +
                  " is synced with /home/ann/TOLVENAR.DAT, not with /home/bob/TOLVENAR.DAT; "
                  "nothing was changed");
  }
  EXPECT_EQ(Data(), kDentist);
  EXPECT_EQ(IcsNames(), names);
}

TEST_F(SyncTest, ASideAnotherRunHoldsIsRefusedInOneWordingWithNothingChanged) {
  SetData(kAnn);
  files_.held_elsewhere = true;
  EXPECT_EQ(SyncFailure(), "TOLVENAR.DAT is being changed by another run; nothing was changed");
  files_.held_elsewhere = false;
  {
    // Another run's lock on the folder: the directory locked through a
    // descriptor of its own.
    const UniqueFd other(open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(other);
    ASSERT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SyncFailure(), dir_.path() + " is being changed by another run; nothing was changed");
  }
  EXPECT_EQ(Data(), kAnn);
  EXPECT_EQ(IcsNames(), std::vector<std::string>{});
  EXPECT_EQ(Counts(Sync()), "0 0 1 0");
}

TEST_F(SyncTest, AFailedWriteChangesNeitherSide) {
  SetData(kAnn);
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Party", "20001231"));
  files_.fail_writes = true;
  // The words the sync adds leave the failure's parts as they were.
  const std::optional<Failure> failure = FailureOf([this] { Sync(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(std::string(failure->what()),
            "TOLVENAR.DAT cannot be written: disk full; nothing was changed");
  ASSERT_TRUE(failure->file());
  EXPECT_EQ(failure->file()->name, "TOLVENAR.DAT");
  EXPECT_EQ(failure->file()->verb, "written");
  EXPECT_EQ(Data(), kAnn);
  EXPECT_EQ(IcsNames(), std::vector<std::string>{"phone-1.ics"});
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    all.push_back(entry.path().filename());
  }
  EXPECT_EQ(all, std::vector<std::string>{"phone-1.ics"}) << "a temporary file was left";
  files_.fail_writes = false;
  EXPECT_EQ(Counts(Sync()), "1 0 1 0");
}

TEST_F(SyncTest, AFailedWriteOnTheFoldersSideChangesNeitherSide) {
  // A folder that takes no new file (a full disk) while each side has
  // something for the other: the event file is not written either, nothing
  // is left staged, and the next sync does it all.
  struct Case {
    const char* what;
    std::string data;                                // the event file, after the first sync
    std::map<std::string, std::string> added_there;  // files put in the folder then
    const char* counts;                              // of the sync once writes succeed
  } const cases[] = {
      {"new on both sides",
       std::string(kAnn) + kDentist + "200,\"Dinner\",\"\"\r\n",
       {{"phone-1.ics", PhoneEvent("phone-1", "Party", "20001231")}},
       "1 0 1 0"},
      {"deleted here", kDentist, {}, "0 0 0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_ = MemoryFileSystem();
    MemoryFolder folder;
    SetData(std::string(kAnn) + kDentist);
    ASSERT_EQ(Counts(SyncWithFolder(files_, kDataFile, folder, kNow)), "0 0 2 0");
    SetData(c.data);
    for (const auto& [name, text] : c.added_there) folder.files[name] = text;
    const std::map<std::string, std::string> there = folder.files;
    const int writes_here = files_.writes;

    folder.fail_writes = true;
    try {
      SyncWithFolder(files_, kDataFile, folder, kNow);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "/memory/folder cannot be written: disk full; nothing was changed");
    }
    EXPECT_EQ(Data(), c.data);
    EXPECT_EQ(files_.writes, writes_here);
    EXPECT_EQ(folder.files, there);
    EXPECT_TRUE(folder.staged().empty());

    folder.fail_writes = false;
    EXPECT_EQ(Counts(SyncWithFolder(files_, kDataFile, folder, kNow)), c.counts);
    EXPECT_TRUE(folder.staged().empty());
    EXPECT_EQ(Counts(SyncWithFolder(files_, kDataFile, folder, kNow)), "0 0 0 0");
  }
}

TEST_F(SyncTest, AnEmptiedSideIsNotCarriedOverUnlessTheDeletionsAreAskedFor) {
  const std::string all = std::string(kDentist) + kAnn + "186,\"birthday\",\"Carl\"\r\n";
  struct Case {
    const char* what;
    std::function<void()> empty;  // empties one side
    std::string line;
    std::string data_after, counts_after;  // with --force-delete
    size_t files_after;
  } const cases[] = {
      {"the event file emptied", [this] { SetData(""); },
       "TOLVENAR.DAT holds none of the events it held at the last sync, and the sync would "
       "remove 3 events from " +
           dir_.path() + "; nothing was changed (tolvenar-ical sync --force-delete " + dir_.path() +
           " removes them)",
       "", "0 0 0 3", 0},
      {"the event file replaced by another one", [this] { SetData("300,\"Call\",\"Hal\"\r\n"); },
       "TOLVENAR.DAT holds none of the events it held at the last sync, and the sync would "
       "remove 3 events from " +
           dir_.path() + "; nothing was changed (tolvenar-ical sync --force-delete " + dir_.path() +
           " removes them)",
       "300,\"Call\",\"Hal\"\r\n", "0 0 1 3", 1},
      {"the event file cut short in a line",
       [this, &all] { SetData(all.substr(0, all.find("Ann") + 2)); },
       "TOLVENAR.DAT ends in the middle of a line, as a file cut short does, and the sync would "
       "remove 2 events from " +
           dir_.path() + "; nothing was changed (tolvenar-ical sync --force-delete " + dir_.path() +
           " removes them)",
       all.substr(0, all.find("Ann") + 2), "0 0 1 2", 2},
      {"the folder wiped",
       [this] {
         for (const std::string& name : IcsNames()) std::filesystem::remove(Path(name));
       },
       dir_.path() +
           " holds none of the events it held at the last sync, and the sync would remove 3 "
           "events from TOLVENAR.DAT; nothing was changed (tolvenar-ical sync --force-delete " +
           dir_.path() + " removes them)",
       "", "0 3 0 0", 0},
  };
  for (const Case& c : cases) {
    Clear();
    SetData(all);
    WriteFile("phone-1.ics", PhoneEvent("phone-1", "Carl's birthday"));
    ASSERT_EQ(Counts(Sync()), "0 0 2 0") << c.what;
    c.empty();
    const std::string data = Data(), record = Record();
    std::map<std::string, std::string> folder;
    for (const std::string& name : IcsNames()) folder[name] = ReadFile(name);
    // Refused, both sides as they were, as often as it is tried.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(SyncFailure(), c.line) << c.what;
      EXPECT_EQ(Data(), data) << c.what;
      EXPECT_EQ(Record(), record) << c.what;
      std::map<std::string, std::string> now;
      for (const std::string& name : IcsNames()) now[name] = ReadFile(name);
      EXPECT_EQ(now, folder) << c.what;
    }
    // Asked for: the deletions go through, and the sync after it is quiet.
    {
      DiskFolder open = DiskFolder::Open(dir_.path(), /*create=*/false);
      EXPECT_EQ(Counts(SyncWithFolder(files_, kDataFile, open, kNow, /*force_delete=*/true)),
                c.counts_after)
          << c.what;
    }
    EXPECT_EQ(Data(), c.data_after) << c.what;
    EXPECT_EQ(IcsNames().size(), c.files_after) << c.what;
    EXPECT_EQ(Counts(Sync()), "0 0 0 0") << c.what;
  }
}

TEST_F(SyncTest, AnEventFileGoneAfterASyncIsRefusedAndANewDeviceMakesOne) {
  SetData(kAnn);
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Carl's birthday"));
  ASSERT_EQ(Counts(Sync()), "1 0 1 0");
  const std::string record = Record();
  files_ = MemoryFileSystem();  // moved away, a typo in cd, a disk not mounted
  EXPECT_EQ(SyncFailure(/*force_delete=*/true),
            std::string(kDataFile) + ", which " + dir_.path() +
                " was last synced with, is not there; nothing was changed");
  EXPECT_EQ(Data(), "(none)");
  EXPECT_EQ(IcsNames().size(), 2u);
  EXPECT_EQ(Record(), record);

  // A folder with no record yet: its events make the event file.
  std::filesystem::remove(Path(std::string(kSyncRecordName)));
  EXPECT_EQ(Counts(Sync()), "2 0 0 0");
  EXPECT_EQ(Data(), std::string(kAnn) + "186,\"birthday\",\"Carl\"\r\n");
}

TEST_F(SyncTest, AFileThatCannotBeReadKeepsItsEventAndTheRecordWhatItKnew) {
  const auto replace = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> spoil;  // of the file's bytes
    std::string why;                                       // the line's cause
  } const cases[] = {
      {"cut in half", [](const std::string& b) { return b.substr(0, b.size() / 2); },
       "it is cut short (it does not end with END:VCALENDAR)"},
      {"cut before its end", [](const std::string& b) { return b.substr(0, b.rfind("END:")); },
       "it is cut short (it does not end with END:VCALENDAR)"},
      {"emptied", [](const std::string&) { return std::string(); },
       "it holds no iCalendar calendar"},
      {"garbage", [](const std::string&) { return std::string("\x01\x02 no calendar\r\n"); },
       "it holds no iCalendar calendar"},
      {"no VEVENT left",
       [](const std::string&) {
         return std::string(
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//X//EN\r\nEND:VCALENDAR\r\n");
       },
       "it holds no event that TOLVENAR.DAT can hold"},
      {"a VTODO instead", [&](const std::string& b) { return replace(b, "VEVENT", "VTODO"); },
       "it holds no event that TOLVENAR.DAT can hold"},
      {"a monthly rule",
       [&](const std::string& b) { return replace(b, "FREQ=YEARLY", "FREQ=MONTHLY"); }, ""},
      {"too large", [](const std::string& b) { return b + std::string(kMaxVdirFileBytes, '\n'); },
       "it is larger than " + std::to_string(kMaxVdirFileBytes) + " bytes"},
  };
  for (const Case& c : cases) {
    Clear();
    SetData(std::string(kDentist) + kAnn);
    ASSERT_EQ(Counts(Sync()), "0 0 2 0");
    const std::string name = FileHolding("Ann");
    const std::string good = ReadFile(name), record = Record();
    const std::string bad = c.spoil(good);
    WriteFile(name, bad);
    for (int run = 0; run < 2; ++run) {
      const SyncResult result = Sync();
      EXPECT_EQ(Counts(result), "0 0 0 0") << c.what;
      ASSERT_EQ(result.lines.size(), 1u) << c.what;
      const std::string& line = result.lines[0];
      EXPECT_TRUE(line.starts_with("Left " + name + " alone: " + c.why)) << c.what << ": " << line;
      EXPECT_TRUE(line.ends_with("; its event stays in TOLVENAR.DAT.")) << c.what << ": " << line;
      EXPECT_EQ(Data(), std::string(kDentist) + kAnn) << c.what;
      EXPECT_EQ(ReadFile(name), bad) << c.what;
      EXPECT_EQ(Record(), record) << c.what;
    }
    // Readable again: nothing to do, nothing to say.
    WriteFile(name, good);
    const SyncResult result = Sync();
    EXPECT_EQ(Counts(result), "0 0 0 0") << c.what;
    EXPECT_EQ(result.lines, std::vector<std::string>{}) << c.what;
  }
}

/// A calendar of another program: Carl's yearly birthday, and what stands
/// around it, as libical writes it (so that the bytes of what is left of it
/// can be told).
std::string OtherProgramFile(const std::string& before, const std::string& after) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n" + before +
         "BEGIN:VEVENT\r\nUID:carl\r\nDTSTAMP:20240101T000000Z\r\n"
         "DTSTART;VALUE=DATE:20000704\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Carl's birthday\r\n"
         "END:VEVENT\r\n" +
         after + "END:VCALENDAR\r\n";
}

TEST_F(SyncTest, AFileWithOtherItemsLosesOnlyTheEventDeletedHere) {
  const std::string todo =
      "BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Buy milk\r\n"
      "X-OTHER;X-PARAM=kept:as it was\r\nEND:VTODO\r\n";
  const std::string journal =
      "BEGIN:VJOURNAL\r\nUID:j-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Notes\r\nEND:VJOURNAL\r\n";
  const std::string weekly =
      "BEGIN:VEVENT\r\nUID:gym\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20240101\r\n"
      "RRULE:FREQ=WEEKLY\r\nSUMMARY:Gym\r\nEND:VEVENT\r\n";
  const std::string eve =
      "BEGIN:VEVENT\r\nUID:eve\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20000412\r\n"
      "RRULE:FREQ=YEARLY\r\nSUMMARY:Eve's birthday\r\nEND:VEVENT\r\n";
  const std::string fay =
      "BEGIN:VEVENT\r\nUID:fay\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20000505\r\n"
      "RRULE:FREQ=YEARLY\r\nSUMMARY:Fay's birthday\r\nEND:VEVENT\r\n";
  const std::string zone =
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Oslo\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\n"
      "TZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  const std::string carl = "186,\"birthday\",\"Carl\"\r\n";
  const std::string others = "103,\"birthday\",\"Eve\"\r\n126,\"birthday\",\"Fay\"\r\n";
  struct Case {
    const char* what;
    std::string before, after;  // around Carl's event
    std::string data;           // the event file with Carl (and the dentist, first)
    bool removed;               // nothing of anyone else is left: the file goes
  } const cases[] = {
      {"a VTODO", todo, "", std::string(kDentist) + carl, false},
      {"a VJOURNAL", "", journal, std::string(kDentist) + carl, false},
      {"a weekly VEVENT", weekly, "", std::string(kDentist) + carl, false},
      {"two more yearly VEVENTs", eve, fay, std::string(kDentist) + others + carl, false},
      {"a time zone alone", zone, "", std::string(kDentist) + carl, true},
      {"a VTODO in a calendar before Carl's",
       todo + "END:VCALENDAR\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n",
       "", std::string(kDentist) + carl, false},
  };
  for (const Case& c : cases) {
    Clear();
    SetData(kDentist);
    const std::string file = OtherProgramFile(c.before, c.after);
    WriteFile("other.ics", file);
    Sync();
    ASSERT_EQ(Data(), c.data) << c.what;
    // Carl deleted here: his event's components go, the rest stays byte
    // for byte, and the second sync has nothing to do.
    std::string without_carl = c.data;
    without_carl.erase(without_carl.find(carl), carl.size());
    SetData(without_carl);
    const SyncResult result = Sync();
    EXPECT_EQ(result.lines, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(Counts(result), c.removed ? "0 0 0 1" : "0 0 1 0") << c.what;
    const std::string left = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n" +
                             c.before + c.after + "END:VCALENDAR\r\n";
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(Data(), without_carl) << c.what;
      if (c.removed) {
        EXPECT_EQ(IcsNames().size(), 1u) << c.what;  // the dentist's
        EXPECT_FALSE(std::filesystem::exists(Path("other.ics"))) << c.what;
      } else {
        EXPECT_EQ(ReadFile("other.ics"), left) << c.what;
      }
      if (run == 0) {
        EXPECT_EQ(Counts(Sync()), "0 0 0 0") << c.what;
      }
    }
  }
}

TEST_F(SyncTest, AnItemOfAnotherProgramThatARewriteWouldLoseKeepsItsFile) {
  const std::string carl = "186,\"birthday\",\"Carl\"\r\n";
  const struct {
    const char* what;
    std::string file;
    std::string line;  // what the second sync says; empty: the file is rewritten
  } cases[] = {
      // A to-do after the calendar, outside it: the rewrite keeps it.
      {"a VTODO outside the calendar",
       OtherProgramFile("", "") +
           "BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Buy "
           "milk\r\nEND:VTODO\r\n",
       ""},
      // A value libical cannot read would leave the rewrite without it.
      {"a VTODO of a start libical cannot read",
       OtherProgramFile("BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20240101T000000Z\r\n"
                        "DTSTART:garbage\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n",
                        ""),
       "Left other.ics alone: it holds items that cannot be read, which a rewrite would lose."},
  };
  for (const auto& c : cases) {
    Clear();
    SetData(kDentist);
    WriteFile("other.ics", c.file);
    Sync();
    ASSERT_EQ(Data(), std::string(kDentist) + carl) << c.what;
    SetData(kDentist);
    const SyncResult result = Sync();
    EXPECT_TRUE(std::filesystem::exists(Path("other.ics"))) << c.what;
    const std::string left = ReadFile("other.ics");
    EXPECT_NE(left.find("Buy milk"), std::string::npos) << c.what;
    if (c.line.empty()) {
      EXPECT_EQ(result.lines, std::vector<std::string>{}) << c.what;
      EXPECT_EQ(left.find("Carl"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(result.lines, std::vector<std::string>{c.line}) << c.what;
      EXPECT_EQ(left, c.file) << c.what;
    }
    EXPECT_EQ(Data(), kDentist) << c.what;
  }
}

TEST_F(SyncTest, AnEventOfAFileOfSeveralThatCannotBeReadNowStaysHere) {
  const std::string eve =
      "BEGIN:VEVENT\r\nUID:eve\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20000412\r\n"
      "RRULE:FREQ=YEARLY\r\nSUMMARY:Eve's birthday\r\nEND:VEVENT\r\n";
  SetData(kDentist);
  WriteFile("other.ics", OtherProgramFile(eve, ""));
  ASSERT_EQ(Counts(Sync()), "2 0 1 0");
  const std::string data = Data();
  // Eve's rule turned monthly: she stays here, and Carl as well.
  std::string monthly = OtherProgramFile(eve, "");
  monthly.replace(monthly.find("FREQ=YEARLY"), 11, "FREQ=MONTHLY");
  WriteFile("other.ics", monthly);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Counts(Sync()), "0 0 0 0");
    EXPECT_EQ(Data(), data);
    EXPECT_EQ(ReadFile("other.ics"), monthly);
  }
  // Eve's event taken out there: she goes here, Carl stays.
  WriteFile("other.ics", OtherProgramFile("", ""));
  EXPECT_EQ(Counts(Sync()), "0 1 0 0");
  EXPECT_EQ(Data(), std::string(kDentist) + "186,\"birthday\",\"Carl\"\r\n");
}

std::string FirstVersionRecord(const SyncRecord& record);

TEST_F(SyncTest, AnEventThatCannotBeReadStaysHereWhenAnotherOfItsFileChanges) {
  // Eve's rule turned monthly and Carl's summary changed in the same edit:
  // Carl's change comes here, Eve stays, and the record keeps what it knew
  // of her, whichever version wrote it.
  const std::string eve =
      "BEGIN:VEVENT\r\nUID:eve\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20000412\r\n"
      "RRULE:FREQ=YEARLY\r\nSUMMARY:Eve's birthday\r\nEND:VEVENT\r\n";
  const std::string eve_line = "103,\"birthday\",\"Eve\"\r\n";
  for (const bool earlier_record : {false, true}) {
    Clear();
    SetData(kDentist);
    WriteFile("other.ics", OtherProgramFile(eve, ""));
    ASSERT_EQ(Counts(Sync()), "2 0 1 0");
    ASSERT_EQ(Data(), std::string(kDentist) + eve_line + "186,\"birthday\",\"Carl\"\r\n");
    if (earlier_record) {
      const std::optional<SyncRecord> record = ParseSyncRecord(Record());
      ASSERT_TRUE(record);
      // A record of the first version does not know which of the file's
      // events are of which UID: the next sync, with the file as it was,
      // learns it.
      WriteFile(std::string(kSyncRecordName), FirstVersionRecord(*record));
      ASSERT_EQ(Counts(Sync()), "0 0 0 0");
      ASSERT_TRUE(Record().starts_with("TOLVENAR-SYNC 3\n")) << Record();
    }
    std::string edited = OtherProgramFile(eve, "");
    edited.replace(edited.find("FREQ=YEARLY"), 11, "FREQ=MONTHLY");
    edited.replace(edited.find("Carl's birthday"), 15, "Carl Lee's birthday");
    WriteFile("other.ics", edited);
    EXPECT_EQ(Counts(Sync()), "1 1 0 0") << earlier_record;
    EXPECT_EQ(Counts(Sync()), "0 0 0 0") << earlier_record;
    EXPECT_EQ(Data(), std::string(kDentist) + eve_line + "186,\"birthday\",\"Carl Lee\"\r\n")
        << earlier_record;
    EXPECT_EQ(ReadFile("other.ics"), edited) << earlier_record;
    EXPECT_EQ(IcsNames().size(), 2u) << earlier_record;
    // Eve's event taken out there: she goes here, Carl Lee stays.
    std::string without_eve = OtherProgramFile("", "");
    without_eve.replace(without_eve.find("Carl's birthday"), 15, "Carl Lee's birthday");
    WriteFile("other.ics", without_eve);
    EXPECT_EQ(Counts(Sync()), "0 1 0 0") << earlier_record;
    EXPECT_EQ(Data(), std::string(kDentist) + "186,\"birthday\",\"Carl Lee\"\r\n")
        << earlier_record;
  }
}

TEST_F(SyncTest, AChangeHereToAnEventOfAFileWithOtherItemsIsWrittenIntoIt) {
  const std::string todo =
      "BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n";
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n";
  SetData(kDentist);
  WriteFile("other.ics", OtherProgramFile(todo, ""));
  ASSERT_EQ(Counts(Sync()), "1 0 1 0");
  // Carl's text changed here: his new version takes the old one's place, under
  // its UID, the to-do kept.
  const EventRecord carl_lee{186, "", "birthday", "Carl Lee"};
  SetData(std::string(kDentist) + "186,\"birthday\",\"Carl Lee\"\r\n");
  EXPECT_EQ(Counts(Sync()), "0 0 1 0");
  const std::string with_carl_lee = head + todo +
                                    CalendarText(EventComponent(carl_lee, "carl", kNow).get()) +
                                    "END:VCALENDAR\r\n";
  EXPECT_EQ(ReadFile("other.ics"), with_carl_lee);
  EXPECT_EQ(IcsNames().size(), 2u);
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");
  EXPECT_EQ(Data(), std::string(kDentist) + "186,\"birthday\",\"Carl Lee\"\r\n");

  // Deleted, and another event added that shares nothing with it: the new one
  // gets a file of its own, the to-do stays alone.
  SetData(std::string(kDentist) + "300,\"Call\",\"Hal\"\r\n");
  EXPECT_EQ(Counts(Sync()), "0 0 2 0");
  EXPECT_EQ(ReadFile("other.ics"), head + todo + "END:VCALENDAR\r\n");
  EXPECT_EQ(IcsNames().size(), 3u);
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");
}

TEST_F(SyncTest, AnEventTakenOutOfAFileWithOtherItemsThereIsDeletedHere) {
  // Not a file that cannot be read: its to-do stays, Carl's UID is gone.
  const std::string todo =
      "BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n";
  SetData(kDentist);
  WriteFile("other.ics", OtherProgramFile(todo, ""));
  ASSERT_EQ(Counts(Sync()), "1 0 1 0");
  const std::string left = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Program//EN\r\n" +
                           todo + "END:VCALENDAR\r\n";
  WriteFile("other.ics", left);
  const SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "0 1 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  EXPECT_EQ(Data(), kDentist);
  EXPECT_EQ(ReadFile("other.ics"), left);
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");
}

/// A record as the first version wrote it.
std::string FirstVersionRecord(const SyncRecord& record) {
  const auto field = [](const std::string& text) { return "=" + PercentEncode(text); };
  const auto key = [&](const SyncKey& k) {
    return std::to_string(k.day_number()) + " " + field(k.words());
  };
  std::string text = "TOLVENAR-SYNC 1\ndata " + field(record.data_file) + "\n";
  for (const SyncKey& k : record.here) text += "here " + key(k) + "\n";
  for (const auto& [name, file] : record.files) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
    text += "file " + field(name) + " " + std::to_string(file.size) + " " + hash;
    for (const std::string& uid : file.uids) text += " " + field(uid);
    text += "\n";
    for (const SyncKey& k : file.keys) text += "key " + key(k) + "\n";
    for (const std::string& summary : file.one_offs) text += "once " + field(summary) + "\n";
  }
  return text;
}

TEST_F(SyncTest, AFolderSyncedByTheFirstVersionSyncsOnAsItWas) {
  SetData(std::string(kDentist) + kAnn);
  WriteFile("xmas-2024.ics", FeedEvent("x2024", "Christmas", "20241225"));
  ASSERT_EQ(Counts(Sync()), "1 0 2 0");
  const std::optional<SyncRecord> record = ParseSyncRecord(Record());
  ASSERT_TRUE(record);
  const std::string first = FirstVersionRecord(*record);
  WriteFile(std::string(kSyncRecordName), first);
  // Nothing changed: nothing to do; the record says the same in this
  // version's words.
  const SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  EXPECT_TRUE(Record().starts_with("TOLVENAR-SYNC 3\n")) << Record();
  EXPECT_EQ(ParseSyncRecord(Record()), record);
  // A deletion here goes through.
  WriteFile(std::string(kSyncRecordName), first);
  SetData(std::string(kAnn) + "360,\"Christmas\",\"\"\r\n");
  EXPECT_EQ(Counts(Sync()), "0 0 0 1");
  EXPECT_EQ(Counts(Sync()), "0 0 0 0");
}

/// A record as the second version wrote it: the keys by their words.
std::string SecondVersionRecord(const SyncRecord& record) {
  std::vector<SyncKey> table;
  const auto number = [&](const SyncKey& key) {
    const auto at = std::find(table.begin(), table.end(), key);
    if (at != table.end()) return static_cast<size_t>(at - table.begin());
    table.push_back(key);
    return table.size() - 1;
  };
  for (const SyncKey& key : record.here) number(key);
  std::string files;
  for (const auto& [name, file] : record.files) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
    files += "file =" + PercentEncode(name) + " " + std::to_string(file.size) + " " + hash;
    for (const std::string& uid : file.uids) files += " =" + PercentEncode(uid);
    files += "\nof";
    for (const SyncKey& key : file.keys) files += " " + std::to_string(number(key));
    files += "\n";
  }
  std::string text = "TOLVENAR-SYNC 2\ndata =" + PercentEncode(record.data_file) + "\n";
  for (const SyncKey& key : table) {
    const bool here = std::find(record.here.begin(), record.here.end(), key) != record.here.end();
    text += "key " + std::to_string(key.day_number()) + (here ? " 1 " : " 0 ") + key.words() + "\n";
  }
  return text + files;
}

TEST_F(SyncTest, AFolderSyncedByTheSecondVersionPairsItsEventsByTheirWords) {
  // The record of the second version keys each event on the report's words;
  // a phone's "Dentist me" is the dentist of "me" here, as the import holds.
  SetData(std::string(kDentist) + kAnn);
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Dentist me", "20000301"));
  SyncResult result = Sync();
  EXPECT_EQ(Counts(result), "0 0 1 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  EXPECT_EQ(IcsNames().size(), 2u) << "the dentist written there twice";
  const std::optional<SyncRecord> record = ParseSyncRecord(Record());
  ASSERT_TRUE(record);
  const std::string third = Record();
  EXPECT_NE(third.find("key 186 1 birthday/Ann\n"), std::string::npos) << third;
  const std::string second = SecondVersionRecord(*record);
  ASSERT_NE(second.find("key 186 1 the birthday of Ann\n"), std::string::npos) << second;
  WriteFile(std::string(kSyncRecordName), second);
  // Nothing changed: nothing to do, and the record takes the texts of the
  // events here.
  result = Sync();
  EXPECT_EQ(Counts(result), "0 0 0 0");
  EXPECT_EQ(result.lines, std::vector<std::string>{});
  EXPECT_EQ(ParseSyncRecord(Record()), record);
  EXPECT_NE(Record().find("key 186 1 birthday/Ann\n"), std::string::npos) << Record();
  // A deletion on either side goes through.
  const std::string phone = ReadFile("phone-1.ics");
  WriteFile(std::string(kSyncRecordName), second);
  SetData(kAnn);
  EXPECT_EQ(Counts(Sync()), "0 0 0 1");
  EXPECT_FALSE(std::filesystem::exists(Path("phone-1.ics")));
  WriteFile("phone-1.ics", phone);
  SetData(std::string(kDentist) + kAnn);
  WriteFile(std::string(kSyncRecordName), second);
  std::filesystem::remove(Path(FileHolding("Ann")));
  EXPECT_EQ(Counts(Sync()), "0 1 0 0");
  EXPECT_EQ(Data(), kDentist);
}

TEST_F(SyncTest, TheFolderMayBeTheEventFilesOwnDirectory) {
  // sync . : the event file's lock is the lock on that directory.
  WriteFile("TOLVENAR.DAT", kAnn);
  const auto sync_here = [this] {
    DiskFileSystem disk(dir_.path());
    DiskFolder folder = DiskFolder::Open(dir_.path(), /*create=*/false);
    return Counts(SyncWithFolder(disk, dir_.path() + "/TOLVENAR.DAT", folder, kNow));
  };
  EXPECT_EQ(sync_here(), "0 0 1 0");
  WriteFile("phone-1.ics", PhoneEvent("phone-1", "Carl's birthday"));
  EXPECT_EQ(sync_here(), "1 0 0 0");
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), std::string(kAnn) + "186,\"birthday\",\"Carl\"\r\n");
}

TEST_F(SyncTest, TheRecordOfAFullEventFileStaysWithinItsBound) {
  // Seven records of long texts, as much as the event file holds, of the
  // letters that an encoding of every byte would make three times as long.
  std::string data;
  for (int i = 0; i < 7; ++i) {
    std::string text(kMaxFileSize / 7 - 64, '\x82');
    for (size_t at = 0; at < text.size(); at += 7) text[at] = ' ';
    text[0] = static_cast<char>('A' + i);
    data += std::to_string(10 + i) + ",\"" + text + "\",\"\"\r\n";
  }
  ASSERT_LE(data.size(), kMaxFileSize);
  SetData(data);
  Sync();
  const std::string record = Record();
  EXPECT_LE(record.size(), data.size() + data.size() / 8) << "each key once, hardly encoded";
  EXPECT_LE(record.size(), kMaxSyncRecordBytes);
  // Every file the sync wrote is one it reads back: the next sync has
  // nothing to do and nothing to say.
  const SyncResult again = Sync();
  EXPECT_EQ(Counts(again), "0 0 0 0");
  EXPECT_EQ(again.lines, std::vector<std::string>{});
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(Record(), record);
}

}  // namespace
}  // namespace tolvenar::ical
