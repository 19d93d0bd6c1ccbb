#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/time/calendar.h"
#include "testing/failure_of.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

const std::string kUnknownLine = "This event was listed as UNKNOWN in the old system.\n";
const std::string kBracketLine = "What do you want it to read as?" + std::string(43, ' ') + "]\n";
const std::string kPrompt = "Your description may go to the bracket: ";
const std::string kSortLine = "Please wait while I sort your data.\n";
/// The progress mark as the transcript shows it.
const std::string kMark = "{1,78} \n";

/// The three lines and the prompt asked for the event of a person, with the
/// answer as echoed and the row ended.
std::string Question(const std::string& person, const std::string& typed) {
  return kUnknownLine + "It was for " + person + "\n" + kBracketLine + kPrompt + typed + "\n";
}

/// What a display hears, as text: characters as they come, "\n" for each new
/// row, "{row,col}" for a Locate, "{clear}" for a clear, "{erase}" for an erase.
class TranscriptDisplay : public Display {
 public:
  void OnChar(unsigned char c) override { text += static_cast<char>(c); }
  void OnNewRow() override { text += '\n'; }
  void OnLocate(int row, int col) override {
    text += "{" + std::to_string(row) + "," + std::to_string(col) + "}";
  }
  void OnClear() override { text += "{clear}"; }
  void OnErase() override { text += "{erase}"; }
  std::string text;
};

/// A file system that fails its nth rewrite (1 for the first) and keeps the
/// file as it was then.
class FailingNthWrite : public MemoryFileSystem {
 public:
  explicit FailingNthWrite(int n) : n_(n) {}
  void Replace(std::string_view name, std::string_view content) override {
    if (++attempts_ == n_) {
      throw FileFailure(name, "written", ENOSPC);
    }
    MemoryFileSystem::Replace(name, content);
  }

 private:
  int n_;
  int attempts_ = 0;
};

class UpdaterTest : public ::testing::Test {
 protected:
  /// Runs the converter once on the test's files; returns its status.
  int Run() { return Run(files_); }
  /// Runs the converter once on the given files; returns its status.
  int Run(FileSystem& on) {
    console = std::make_unique<Console>(
        Console::Devices{keyboard, display, clock, tunes, on, "", AnswerRow::kEnd});
    return RunUpdate(*console);
  }
  std::string DataFile() const { return files_.Get(kEventFileName).value_or("<missing>"); }
  void SetDataFile(std::string content) {
    files_.Put(std::string(kEventFileName), std::move(content));
  }

  ScriptedKeyboard keyboard;
  TranscriptDisplay display;
  FixedClock clock{"06-15-2027"};
  RecordingPlayer tunes;
  MemoryFileSystem files_;
  std::unique_ptr<Console> console;
};

// Every month's first and last old number, the numbers of no month, and the
// number each gives in the current calendar.
TEST(OldDayNumberTest, MonthEndsAndNumbersOfNoMonth) {
  struct Case {
    OldDayNumber old_number;
    const char* date_text;
    DayNumber current;
  } const cases[] = {
      {1, "01/01", 1},
      {5, "01/05", 5},
      {31, "01/31", 31},
      {33, "02/01", 32},
      {45, "02/13", 44},
      {61, "02/29", 60},
      {64, "03/01", 61},
      {94, "03/31", 91},
      {95, "04/01", 92},
      {124, "04/30", 121},
      {126, "05/01", 122},
      {156, "05/31", 152},
      {157, "06/01", 153},
      {186, "06/30", 182},
      {188, "07/01", 183},
      {218, "07/31", 213},
      {219, "08/01", 214},
      {249, "08/31", 244},
      {250, "09/01", 245},
      {279, "09/30", 274},
      {281, "10/01", 275},
      {311, "10/31", 305},
      {312, "11/01", 306},
      {341, "11/30", 335},
      {343, "12/01", 336},
      {373, "12/31", 366},
      // No month: the number stays as it was.
      {-1, "ERROR", -1},
      {0, "ERROR", 0},
      {32, "ERROR", 32},
      {62, "ERROR", 62},
      {63, "ERROR", 63},
      {125, "ERROR", 125},
      {187, "ERROR", 187},
      {280, "ERROR", 280},
      {342, "ERROR", 342},
      {374, "ERROR", 374},
      {999, "ERROR", 999},
  };
  for (const Case& c : cases) {
    std::string date_text = "stale";
    OldDayNumberToDate(c.old_number, date_text);
    EXPECT_EQ(date_text, c.date_text) << "old " << c.old_number;
    DayNumber number = c.old_number;
    DateToDayNumber(date_text, number);
    EXPECT_EQ(number, c.current) << "old " << c.old_number;
  }
}

TEST_F(UpdaterTest, LetterCodesAndDaysConvertWithoutAQuestion) {
  SetDataFile("5,\"B\",\"Ann\"\r\n45,\"a\",\"Bob\"\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(DataFile(), "5,\"birthday\",\"Ann\"\r\n44,\"anniversary\",\"Bob\"\r\n");
  EXPECT_EQ(display.text, kSortLine + kMark);
  EXPECT_EQ(console->screen().CursorRow(), 2);
  EXPECT_EQ(console->screen().CursorCol(), 1);
  EXPECT_EQ(files_.writes, 1);  // the whole conversion in one rewrite
  EXPECT_TRUE(tunes.played.empty());
}

TEST_F(UpdaterTest, EveryLetterCodeInEitherCase) {
  // Any other letter is an event of no known type.
  SetDataFile(
      "1,\"A\",\"p1\"\r\n2,\"a\",\"p2\"\r\n3,\"B\",\"p3\"\r\n4,\"b\",\"p4\"\r\n"
      "5,\"T\",\"p5\"\r\n6,\"t\",\"p6\"\r\n7,\"x\",\"p7\"\r\n");
  keyboard.TypeLine("birthday");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(DataFile(),
            "1,\"anniversary\",\"p1\"\r\n2,\"anniversary\",\"p2\"\r\n3,\"birthday\",\"p3\"\r\n"
            "4,\"birthday\",\"p4\"\r\n5,\"taxes\",\"p5\"\r\n6,\"taxes\",\"p6\"\r\n"
            "7,\"birthday\",\"p7\"\r\n");
  EXPECT_EQ(display.text, Question("p7", "birthday") + kSortLine + kMark + kMark);
}

TEST_F(UpdaterTest, UnknownEventsAreAskedInFileOrderNamingThePerson) {
  SetDataFile("100,\"B\",\"Ann\"\r\n45,\"X\",\"Bob\"\r\n5,\"a longer text\",\"Cy\"\r\n");
  keyboard.TypeLine("  Tea  ");
  keyboard.TypeLine("");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(display.text, Question("Bob", "  Tea  ") + Question("Cy", "") + kSortLine + kMark);
  EXPECT_EQ(DataFile(), "5,\"\",\"Cy\"\r\n44,\"Tea\",\"Bob\"\r\n97,\"birthday\",\"Ann\"\r\n");
  // The answer begins in column 41, under the prompt's end.
  EXPECT_EQ(console->screen().TrimmedRow(4), kPrompt + "  Tea");
}

// Typed "," after a one-digit day number gives the line 5,",","Ann", whose
// reader would take the event text to start after the comma.
TEST_F(UpdaterTest, ATextThatWouldNotLoadBackIsAskedAgain) {
  SetDataFile("5,\"X\",\"Ann\"\r\n");
  keyboard.TypeLine("Tea\",\"party");
  keyboard.TypeLine("\",\"");
  keyboard.TypeLine("\"Tea, party\"");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(display.text,
            kUnknownLine + "It was for Ann\n" + kBracketLine + kPrompt +
                "Tea\",\"party\nRedo from start\n" + kPrompt + "\",\"\n" +
                "This text cannot be stored in the data file as typed. Please type it again.\n" +
                kBracketLine + kPrompt + "\"Tea, party\"\n" + kSortLine + kMark);
  EXPECT_EQ(DataFile(), "5,\"Tea, party\",\"Ann\"\r\n");
}

TEST_F(UpdaterTest, ADescriptionWithACharacterThePageLacksIsAskedAgain) {
  SetDataFile("5,\"X\",\"Ann\"\r\n");
  keyboard.TypeUtf8Line("Łukasz's day");
  keyboard.TypeUtf8Line("Zoë's day");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(display.text,
            kUnknownLine + "It was for Ann\n" + kBracketLine + kPrompt + "?ukasz's day\n" +
                "The character U+0141 cannot be stored in the data file. Please type it again.\n" +
                kBracketLine + kPrompt + "Zo\x89's day\n" + kSortLine + kMark);
  EXPECT_EQ(DataFile(), "5,\"Zo\x89's day\",\"Ann\"\r\n");
}

TEST_F(UpdaterTest, ALongDescriptionSurvivesTheReload) {
  const std::string text = "Said \"happy day\" to the whole family at the big house on the hill";
  SetDataFile("200,\"X\",\"Ann, \"the elder\"\"\r\n");
  keyboard.TypeLine(text);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(DataFile(), "195,\"" + text + "\",\"Ann, \"the elder\"\"\r\n");
}

TEST_F(UpdaterTest, OneRecordGetsOneProgressMark) {
  SetDataFile("373,\"t\",\"Tax office\"\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(DataFile(), "366,\"taxes\",\"Tax office\"\r\n");
  EXPECT_EQ(display.text, kSortLine + kMark);
  EXPECT_EQ(console->screen().At(1, 78), ' ');
}

// Ten events, two of no known type: two questions, three spans, a sorted file.
TEST_F(UpdaterTest, TenEventsAreConvertedAndSorted) {
  SetDataFile(
      "373,\"B\",\"Eve\"\r\n343,\"a\",\"Ann\"\r\n300,\"Q\",\"Dan\"\r\n250,\"t\",\"Tax\"\r\n"
      "200,\"b\",\"Cy\"\r\n150,\"Dentist\",\"me\"\r\n125,\"B\",\"Odd\"\r\n64,\"A\",\"Mo\"\r\n"
      "33,\"b\",\"Fe\"\r\n1,\"B\",\"Jan\"\r\n");
  keyboard.TypeLine("Quiz night");
  keyboard.TypeLine("Dentist");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(display.text, Question("Dan", "Quiz night") + Question("me", "Dentist") + kSortLine +
                              kMark + kMark + kMark);
  EXPECT_EQ(DataFile(),
            "1,\"birthday\",\"Jan\"\r\n32,\"birthday\",\"Fe\"\r\n61,\"anniversary\",\"Mo\"\r\n"
            "125,\"birthday\",\"Odd\"\r\n146,\"Dentist\",\"me\"\r\n195,\"birthday\",\"Cy\"\r\n"
            "245,\"taxes\",\"Tax\"\r\n294,\"Quiz night\",\"Dan\"\r\n336,\"anniversary\",\"Ann\"\r\n"
            "366,\"birthday\",\"Eve\"\r\n");

  // A second run finds the file current and leaves it alone.
  const std::string converted = DataFile();
  display.text.clear();
  files_.writes = 0;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(DataFile(), converted);
  EXPECT_EQ(files_.writes, 0);
}

// An empty text is no letter code either.
TEST_F(UpdaterTest, AnEmptyEventTextIsAskedAbout) {
  SetDataFile("5,\"B\",\"Ann\"\r\n45,\"\",\"Bob\"\r\n");
  keyboard.TypeLine("Tea");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(display.text, Question("Bob", "Tea") + kSortLine + kMark);
  EXPECT_EQ(DataFile(), "5,\"birthday\",\"Ann\"\r\n44,\"Tea\",\"Bob\"\r\n");
}

TEST_F(UpdaterTest, ACurrentOrEmptyFileIsLeftByteForByte) {
  struct Case {
    const char* content;
    const char* said;
  } const cases[] = {
      // Record 1 is current; a one-letter text further down changes nothing.
      {"61,\"birthday\",\"Ann\"\n5,\"B\",\"Bob\"",
       "TOLVENAR.DAT is already in the current format; nothing was changed.\n"},
      // Record 1 passes the test, but a word the converter writes shows the
      // file is current: what adding a first event described by one letter
      // leaves, and each of the three words. The first such record is named,
      // and the line, longer than a row, is broken at a blank.
      {"1,\"Q\",\"me\"\r\n186,\"birthday\",\"Ann\"\r\n",
       "TOLVENAR.DAT already holds converted events (\"birthday\" for Ann); nothing was\n"
       "changed.\n"},
      {"5,\"B\",\"Ann\"\r\n45,\"a\",\"Bob\"\r\n373,\"taxes\",\"Tax office\"\r\n"
       "374,\"birthday\",\"Cy\"\r\n",
       "TOLVENAR.DAT already holds converted events (\"taxes\" for Tax office); nothing\n"
       "was changed.\n"},
      {"5,\"x\",\"Ann\"\r\n45,\"anniversary\",\"Bob and Cy\"\r\n",
       "TOLVENAR.DAT already holds converted events (\"anniversary\" for Bob and Cy);\n"
       "nothing was changed.\n"},
      {"", "TOLVENAR.DAT holds no events; nothing was changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    SetDataFile(c.content);
    display.text.clear();
    files_.writes = 0;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(DataFile(), c.content);
    EXPECT_EQ(files_.writes, 0);
    EXPECT_EQ(display.text, c.said);
  }
}

// Only the words exactly as the converter writes them count: other letter
// cases and longer texts holding them are descriptions to ask about.
TEST_F(UpdaterTest, TextsThatOnlyHoldAConvertedWordAreAskedAbout) {
  SetDataFile("5,\"B\",\"Ann\"\r\n45,\"Birthday\",\"Bob\"\r\n46,\"taxes due\",\"Cy\"\r\n");
  keyboard.TypeLine("Party");
  keyboard.TypeLine("Taxes");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(display.text, Question("Bob", "Party") + Question("Cy", "Taxes") + kSortLine + kMark);
  EXPECT_EQ(DataFile(),
            "5,\"birthday\",\"Ann\"\r\n44,\"Party\",\"Bob\"\r\n45,\"Taxes\",\"Cy\"\r\n");
}

TEST_F(UpdaterTest, TheRunHoldsTheWritingLock) {
  SetDataFile("5,\"B\",\"Ann\"\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(files_.locked);
}

TEST_F(UpdaterTest, ASecondWriterIsRefusedBeforeAnythingIsRead) {
  const std::string old_file = "45,\"X\",\"Bob\"\r\n";
  SetDataFile(old_file);
  files_.held_elsewhere = true;
  keyboard.TypeLine("Tea");
  std::optional<Failure> failure = FailureOf([&] { Run(); });
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->what(),
               "TOLVENAR.DAT is being changed by another run; nothing was changed.");
  EXPECT_EQ(DataFile(), old_file);
  EXPECT_EQ(files_.writes, 0);
  EXPECT_EQ(display.text, "");
  EXPECT_EQ(keyboard.Pending(), 4u);
}

TEST_F(UpdaterTest, AMissingFileIsNotFoundAndNothingIsWritten) {
  std::optional<Failure> failure = FailureOf([&] { Run(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::kMissingFile);
  EXPECT_STREQ(failure->what(), "File not found: TOLVENAR.DAT");
  EXPECT_EQ(files_.writes, 0);
  EXPECT_EQ(DataFile(), "<missing>");
  EXPECT_FALSE(files_.locked);
  EXPECT_EQ(display.text, "");
}

TEST_F(UpdaterTest, AFileThatCannotBeTakenApartIsNamedAndLeftAlone) {
  std::string too_many;
  for (int i = 0; i < kMaxEvents + 1; ++i) too_many += "5,\"B\",\"Ann\"\r\n";
  struct Case {
    std::string content;
    const char* cause;
  } const cases[] = {
      {"5,\"B\",\"Ann\"\r\nno quotes here\r\n", "TOLVENAR.DAT line 2:"},
      {too_many, "TOLVENAR.DAT has more than 400 lines"},
  };
  for (const Case& c : cases) {
    SetDataFile(c.content);
    files_.writes = 0;
    std::optional<Failure> failure = FailureOf([&] { Run(); });
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find(c.cause), std::string::npos) << failure->what();
    EXPECT_EQ(DataFile(), c.content);
    EXPECT_EQ(files_.writes, 0);
  }
}

// The conversion is written in one rewrite: when it fails, the old file stays
// whole, so a second run converts it from the start.
TEST_F(UpdaterTest, AFailedRewriteLeavesTheOldFile) {
  const std::string old_file = "45,\"X\",\"Bob\"\r\n5,\"B\",\"Ann\"\r\n";
  FailingNthWrite failing(1);
  failing.Put(std::string(kEventFileName), old_file);
  keyboard.TypeLine("Tea");
  std::optional<Failure> failure = FailureOf([&] { Run(failing); });
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->what(), "TOLVENAR.DAT cannot be written: No space left on device");
  EXPECT_EQ(failing.Get(kEventFileName), old_file);
}

TEST_F(UpdaterTest, TheFileKeepsTheSpellingOfItsName) {
  files_.Put("tolvenar.dat", "5,\"B\",\"Ann\"\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(files_.Get("tolvenar.dat"), "5,\"birthday\",\"Ann\"\r\n");
  EXPECT_EQ(files_.Get("tolvenar.dat"), files_.Get(kEventFileName));
}

// Where two names differ only in letter case, every rewrite goes to the file read.
TEST_F(UpdaterTest, TheConvertedTextsLandInTheFileThatWasRead) {
  SetDataFile("45,\"X\",\"Bob\"\r\n");
  files_.Put("tolvenar.dat", "unrelated");
  keyboard.TypeLine("Tea");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(DataFile(), "44,\"Tea\",\"Bob\"\r\n");
  EXPECT_EQ(files_.Get("tolvenar.dat"), "unrelated");
}

}  // namespace
}  // namespace tolvenar
