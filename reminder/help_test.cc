#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/failure.h"
#include "reminder/help_pages.h"
#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

constexpr const char* kPressAnyKey = "Press any key to continue.";
constexpr const char* kDatePrompt = "What is the date of this event (use form mm/dd)?";
constexpr const char* kTypePrompt =
    "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )?";
constexpr const char* kHelpQuestion =
    "Do you want to view the full <h>elp screens or <c>ontinue the program?";
constexpr const char* kFileQuestion1 =
    "The data file was not found. Do you want to <c>reate a new file, or <r>eview";
constexpr const char* kFileQuestion2 =
    "the help screens? (Default is <c> - any other key ends the program)";
constexpr const char* kCapitalLine =
    "ANY KEY PRESSED WILL RETURN YOU TO THE PLACE YOU WERE IN THE PROGRAM.";

bool Shows(const ReminderHarness& h, const std::string& text) {
  return h.ScreenText().find(text) != std::string::npos;
}

TEST(HelpPagesTest, OptionHShowsPagesTwoToFiveWithoutTheCapitalLines) {
  ReminderHarness h;
  h.keyboard.Type("   ");  // pages 2, 3 and 4
  EXPECT_THROW(h.Run("h"), InputEnded);
  EXPECT_EQ(h.Row(1), "For comments, ideas and fault reports, write to:  the TOLVENAR project");
  EXPECT_EQ(h.Row(7).size(), 80u);  // the line in capitals fills the row
  EXPECT_EQ(h.Row(12), "");
  EXPECT_EQ(h.Row(13), kPressAnyKey);
  EXPECT_FALSE(Shows(h, kCapitalLine));
}

TEST(HelpPagesTest, HelpTextIsThePagesOfOptionHWithoutTheKeyPrompts) {
  // Each page as option h shows it, read off the screen after the keys that
  // lead to it, with its key prompt left off.
  std::string pages;
  for (int keys = 0; keys < 4; ++keys) {
    ReminderHarness h;
    h.keyboard.Type(std::string(keys, ' '));
    EXPECT_THROW(h.Run("h"), InputEnded);
    std::string page = h.ScreenText();
    const std::string end = std::string("\n\n") + kPressAnyKey;
    ASSERT_TRUE(page.ends_with(end)) << page;
    page.resize(page.size() - end.size());
    if (keys > 0) pages += '\n';
    pages += page + '\n';
  }
  EXPECT_EQ(HelpText(), pages);
}

TEST(HelpPagesTest, EveryPageShowsItsLinesThenItsKeyPrompt) {
  // The pages of a missing data file, from a cleared screen: each row holds
  // a line of the page as it is, short of the last column, then come an
  // empty row, the key prompt, and nothing below it.
  struct Case {
    std::span<const std::string_view> page;
    const char* first_line;
    const char* last_line;
  };
  const Case cases[] = {
      {kWelcomePage, "Welcome to \"Tolvenar!\"",
       "reach the project is told on the last of these help pages."},
      {kOptionsPage, "There are five paramenters that can be set at the start of the program:",
       "also, only the first space after the filename is necessary."},
      {kDataEntryPage,
       "When entering new data, either by first starting the program, or by entering",
       "    a new line."},
      {kClosingPage, "After entering the data for each event, you will be prompted to confirm your",
       "build on it, mend it, or make it do more."},
  };
  for (size_t page = 0; page < std::size(cases); ++page) {
    SCOPED_TRACE(page);
    const Case& c = cases[page];
    ASSERT_EQ(c.page.front(), c.first_line);
    ASSERT_EQ(c.page.back(), c.last_line);
    std::vector<std::string> rows(c.page.begin(), c.page.end());
    rows.push_back("");
    rows.push_back(kPressAnyKey);
    rows.resize(kScreenRows);
    ReminderHarness h;  // no data file: the welcome page comes first
    h.keyboard.Type(std::string(page, ' '));
    EXPECT_THROW(h.Run(), InputEnded);
    for (int row = 1; row <= kScreenRows; ++row) {
      std::string expected = rows[row - 1];
      expected.resize(kScreenCols, ' ');
      EXPECT_EQ(h.console->screen().Row(row), expected) << "row " << row;
      if (row <= static_cast<int>(c.page.size())) {
        EXPECT_LT(h.Row(row).size(), 80u) << "row " << row;
      }
    }
  }
}

class FirstUseTest : public ::testing::Test {
 protected:
  /// The five pages of a missing data file, each ended by a key.
  void PageThrough() { h.keyboard.Type("     "); }
  ReminderHarness h{"07-04-2027"};
};

TEST_F(FirstUseTest, AsksTheDataFileQuestionAfterAllFivePages) {
  PageThrough();
  EXPECT_THROW(h.Run(), InputEnded);
  EXPECT_EQ(h.ScreenText(), std::string(kFileQuestion1) + "\n" + kFileQuestion2);
}

TEST_F(FirstUseTest, EnterCreatesTheFileWithTheAddedEventsSortedAndEnds) {
  PageThrough();
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("12/24");
  h.keyboard.TypeLine("b");
  h.keyboard.TypeLine("Eve");
  h.keyboard.TypeLine("");
  EXPECT_THROW(h.Run("b"), InputEnded);  // at "another event"
  EXPECT_EQ(h.DataFile(),
            "359,\"birthday\",\"Eve\"\r\n");  // the first confirmation creates the file

  ReminderHarness two("07-04-2027");
  two.keyboard.Type("     ");
  two.keyboard.TypeLine("C");
  for (const char* answer : {"12/24", "b", "Eve", "", "", "1/5", "t", "IRS", "", "n"}) {
    two.keyboard.TypeLine(answer);
  }
  EXPECT_EQ(two.Run(), 0);
  EXPECT_EQ(two.DataFile(), "5,\"taxes\",\"IRS\"\r\n359,\"birthday\",\"Eve\"\r\n");
  EXPECT_EQ(two.ScreenText(), "");  // no report follows: the program ends
  EXPECT_TRUE(two.tunes.played.empty());
}

TEST_F(FirstUseTest, ReviewShowsAllPagesAndTheQuestionAgain) {
  PageThrough();
  h.keyboard.TypeLine("r");
  h.keyboard.Type(" ");
  EXPECT_THROW(h.Run(), InputEnded);
  EXPECT_EQ(h.Row(1), "There are five paramenters that can be set at the start of the program:");
  h.keyboard.Type("     ");
  h.keyboard.TypeLine("R");
  h.keyboard.Type("     ");
  EXPECT_THROW(h.Run(), InputEnded);
  EXPECT_EQ(h.ScreenText(), std::string(kFileQuestion1) + "\n" + kFileQuestion2);
}

TEST_F(FirstUseTest, OtherAnswersEndAtOnceWithoutAFile) {
  for (const char* answer : {"x", "Help", "n", "cc"}) {
    ReminderHarness run("07-04-2027");
    run.keyboard.Type("     ");
    run.keyboard.TypeLine(answer);
    EXPECT_EQ(run.Run(), 0) << answer;
    EXPECT_EQ(run.DataFile(), "<missing>");
    EXPECT_EQ(run.Row(2), std::string(kFileQuestion2) + " " + answer);  // not cleared
  }
}

TEST_F(FirstUseTest, HelpAnswerShowsTheNoHelpTextAndContinueAsksAgain) {
  PageThrough();
  h.keyboard.TypeLine("help");
  EXPECT_THROW(h.Run(), InputEnded);
  EXPECT_EQ(h.Row(3),
            "Sorry, no help available for this prompt. Do you want to view the full <h>elp");
  EXPECT_EQ(h.Row(4), "screens, or <c>ontinue with the program?");

  ReminderHarness again("07-04-2027");
  again.keyboard.Type("     ");
  again.keyboard.TypeLine("h");
  again.keyboard.TypeLine("c");
  EXPECT_THROW(again.Run(), InputEnded);
  EXPECT_EQ(again.ScreenText(), std::string(kFileQuestion1) + "\n" + kFileQuestion2);
}

TEST_F(FirstUseTest, FullPagesFromTheNoHelpTextRetryTheOpening) {
  PageThrough();
  h.keyboard.TypeLine("HELP");
  h.keyboard.TypeLine("h");
  h.keyboard.Type("    ");  // pages 2 to 5; then the file is looked for again
  EXPECT_THROW(h.Run(), InputEnded);
  EXPECT_EQ(h.Row(1), "Welcome to \"Tolvenar!\"");  // still missing: all five pages again
  EXPECT_FALSE(Shows(h, kCapitalLine));
}

TEST_F(FirstUseTest, AFileThatAppearsMeanwhileIsReadAndTheReportGoesOn) {
  // The file is created by someone else while the pages are shown.
  class CreatingKeyboard : public ScriptedKeyboard {
   public:
    explicit CreatingKeyboard(MemoryFileSystem& files) : files_(files) {}
    Key Wait() override {
      if (Pending() == 1) files_.Put("tolvenar.dat", "186,\"birthday\",\"Ann\"\r\n");
      return ScriptedKeyboard::Wait();
    }

   private:
    MemoryFileSystem& files_;
  };
  FakeDevices devices("07-04-2027");
  CreatingKeyboard keyboard(devices.files);
  Console con = devices.MakeConsole(keyboard);
  keyboard.Type("     ");
  keyboard.TypeLine("h");
  keyboard.TypeLine("h");
  keyboard.Type("    ");
  EXPECT_EQ(RunReminder(con), 0);
  EXPECT_EQ(con.screen().TrimmedRow(2), "There are  0  days remaining before");
  EXPECT_EQ(con.screen().TrimmedRow(3), "the birthday of Ann");
}

TEST_F(FirstUseTest, LeavingTheFormBeforeAnEventIsSavedEndsWithoutAFile) {
  PageThrough();
  h.keyboard.TypeLine("c");
  h.keyboard.TypeLine("13/45");
  h.keyboard.TypeLine("n");  // leave the form: nothing was saved, nothing to sort
  EXPECT_EQ(h.Run(), 0);
  EXPECT_TRUE(Shows(h, "Please wait while I sort your data."));
  EXPECT_FALSE(Shows(h, "The program has to stop")) << h.ScreenText();
  EXPECT_EQ(h.DataFile(), "<missing>");
  EXPECT_EQ(h.files.writes, 0);
  EXPECT_TRUE(h.tunes.played.empty());
}

TEST_F(FirstUseTest, AFileMadeWhileTheQuestionWaitedIsAddedTo) {
  // Another run makes the file while this one waits for the answer to the
  // data-file question; this run then adds to it.
  class CreatingKeyboard : public ScriptedKeyboard {
   public:
    explicit CreatingKeyboard(MemoryFileSystem& files) : files_(files) {}
    Key Wait() override {
      if (Pending() == answer_keys) files_.Put("TOLVENAR.DAT", "186,\"birthday\",\"Ann\"\r\n");
      return ScriptedKeyboard::Wait();
    }
    size_t answer_keys = 0;

   private:
    MemoryFileSystem& files_;
  };
  FakeDevices devices("07-04-2027");
  CreatingKeyboard keyboard(devices.files);
  Console con = devices.MakeConsole(keyboard);
  keyboard.Type("     ");
  keyboard.TypeLine("");  // create
  for (const char* answer : {"1/3", "b", "Bob", "", "n"}) keyboard.TypeLine(answer);
  keyboard.answer_keys = keyboard.Pending() - 5;  // the five pages' keys taken
  EXPECT_EQ(RunReminder(con), 0);
  EXPECT_EQ(devices.files.Get("TOLVENAR.DAT").value_or("<missing>"),
            "3,\"birthday\",\"Bob\"\r\n186,\"birthday\",\"Ann\"\r\n");
}

class FormHelpTest : public ::testing::Test {
 protected:
  FormHelpTest() { h.SetDataFile("9,\"a\",\"b\"\r\n"); }
  ReminderHarness h{"07-04-2027"};
};

TEST_F(FormHelpTest, DateHelpAsksAgainOnTheSameRowThenResumesTheForm) {
  h.keyboard.TypeLine("help");
  h.keyboard.TypeLine("x");
  EXPECT_THROW(h.Run("a"), InputEnded);
  EXPECT_EQ(h.Row(1), std::string(kDatePrompt) + " help");
  EXPECT_EQ(h.Row(2), "");
  EXPECT_EQ(h.Row(3),
            "The prompt for the date lists a format of mm/dd. Leading zeroes <0>s are not");
  EXPECT_EQ(h.Row(6), "of zeroes.");
  EXPECT_EQ(h.Row(7), "");
  EXPECT_EQ(h.Row(8), std::string(kHelpQuestion) + " x");  // asked again at column 1
  EXPECT_EQ(h.console->screen().CursorRow(), 8);
  EXPECT_EQ(h.console->screen().CursorCol(), 72);

  h.keyboard.TypeLine("help");
  h.keyboard.TypeLine("x");
  h.keyboard.TypeLine("c");  // the form starts again at the date prompt
  for (const char* answer : {"3/1", "b", "Mo", "", "n"}) h.keyboard.TypeLine(answer);
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.DataFile(), "9,\"a\",\"b\"\r\n61,\"birthday\",\"Mo\"\r\n");
}

TEST_F(FormHelpTest, TypeHelpWithFullPagesEndsWithTheCapitalLinesAndResumesAtTheType) {
  h.keyboard.TypeLine("3/1");
  h.keyboard.TypeLine("h");
  h.keyboard.TypeLine("H");
  h.keyboard.Type("   ");
  EXPECT_THROW(h.Run("a"), InputEnded);
  EXPECT_TRUE(Shows(h, kCapitalLine));
  EXPECT_EQ(h.Row(16), "PROMPT.");
  EXPECT_EQ(h.Row(18), kPressAnyKey);

  h.keyboard.TypeLine("3/1");
  h.keyboard.TypeLine("h");
  h.keyboard.TypeLine("H");
  h.keyboard.Type("    ");
  EXPECT_THROW(h.Run("a"), InputEnded);
  EXPECT_EQ(h.ScreenText(), kTypePrompt);  // the form resumes at the event type

  // The whole run, with the answers after the resume.
  ReminderHarness full("07-04-2027");
  full.SetDataFile("9,\"a\",\"b\"\r\n");
  for (const char* answer : {"3/1", "h", "H"}) full.keyboard.TypeLine(answer);
  full.keyboard.Type("    ");
  for (const char* answer : {"t", "Me", "", "n"}) full.keyboard.TypeLine(answer);
  EXPECT_EQ(full.Run("a"), 0);
  EXPECT_EQ(full.DataFile(), "9,\"a\",\"b\"\r\n61,\"taxes\",\"Me\"\r\n");
}

TEST_F(FormHelpTest, DescriptionHelpOffersItsThreeWays) {
  // c: back to the description, without the line about preset answers.
  {
    ReminderHarness run("07-04-2027");
    run.SetDataFile("");
    for (const char* answer : {"3/1", "", "help", "c"}) run.keyboard.TypeLine(answer);
    EXPECT_THROW(run.Run("a"), InputEnded);
    EXPECT_EQ(run.Row(1), "What do you want this event to be?" + std::string(40, ' ') + "]");
    EXPECT_EQ(run.Row(2), "Your answer may go to the bracket:");
  }
  // p: back to the event type.
  {
    ReminderHarness run("07-04-2027");
    run.SetDataFile("");
    for (const char* answer : {"3/1", "", "help", "p"}) run.keyboard.TypeLine(answer);
    EXPECT_THROW(run.Run("a"), InputEnded);
    EXPECT_EQ(run.ScreenText(), kTypePrompt);
  }
  // h: the full pages, then the description help again; anything else asks again.
  {
    ReminderHarness run("07-04-2027");
    run.SetDataFile("");
    for (const char* answer : {"3/1", "", "HELP", "h"}) run.keyboard.TypeLine(answer);
    run.keyboard.Type("    ");
    run.keyboard.TypeLine("z");
    EXPECT_THROW(run.Run("a"), InputEnded);
    EXPECT_EQ(run.Row(1), "");
    EXPECT_EQ(run.Row(2),
              "You did not accept one of the preset types of inputs, so you may now input");
    EXPECT_EQ(run.Row(5), "enter <p>. To view full help screens, enter <h>. z");
    EXPECT_EQ(run.console->screen().CursorRow(), 5);
  }
}

TEST_F(FormHelpTest, PersonHelpResumesAtThePerson) {
  for (const char* answer : {"3/1", "a", "H", "c", "Al and Bea", "", "n"}) {
    h.keyboard.TypeLine(answer);
  }
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.DataFile(), "9,\"a\",\"b\"\r\n61,\"anniversary\",\"Al and Bea\"\r\n");
}

// Help at the date prompt resumes the form one level deeper; a help request at
// the confirmation comes back to it. When the resumed adding ends, the run ends:
// the outer form is never taken up again to overwrite the saved record.
TEST_F(FormHelpTest, AResumedActivityThatEndsEndsTheRun) {
  for (const char* answer : {"help", "c", "1/5", "b", "P", "help", "c", "y", "n"}) {
    h.keyboard.TypeLine(answer);
  }
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.keyboard.Pending(), 0u);
  EXPECT_EQ(h.DataFile(), "5,\"birthday\",\"P\"\r\n9,\"a\",\"b\"\r\n");
}

// Every help request that resumes the form nests one call deeper; ten thousand
// of them still end normally.
TEST_F(FormHelpTest, TenThousandResumptionsThenANormalEnd) {
  for (int i = 0; i < 10000; ++i) {
    h.keyboard.TypeLine("help");
    h.keyboard.TypeLine("c");
  }
  for (const char* answer : {"12/31", "b", "Zed", "", "n"}) h.keyboard.TypeLine(answer);
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.keyboard.Pending(), 0u);
  EXPECT_EQ(h.DataFile(), "9,\"a\",\"b\"\r\n366,\"birthday\",\"Zed\"\r\n");
}

/// A keyboard that notes how deep the stack is whenever the program waits for
/// a key. The deepest wait among the keys from `from` to before `to` (one
/// cycle) is the mark; a later wait deeper than the mark by more than
/// `allowed` bytes stops the run.
class StackDepthKeyboard : public ScriptedKeyboard {
 public:
  Key Wait() override {
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ++waits_;
    if (waits_ >= from && waits_ < to && (mark_ == 0 || here < mark_)) mark_ = here;
    if (waits_ >= to && here < mark_ && mark_ - here > growth_) growth_ = mark_ - here;
    if (growth_ > allowed) {
      throw std::runtime_error("the stack grew by " + std::to_string(growth_) + " bytes by key " +
                               std::to_string(waits_));
    }
    return ScriptedKeyboard::Wait();
  }
  /// How much deeper than the mark the stack has gone.
  uintptr_t Growth() const { return growth_; }

  size_t from = 1;
  size_t to = 1;
  uintptr_t allowed = 0;

 private:
  size_t waits_ = 0;
  uintptr_t mark_ = 0;
  uintptr_t growth_ = 0;
};

/// Runs fn on a thread with a stack of stack_bytes and rethrows what it threw.
void OnSmallStack(size_t stack_bytes, const std::function<void()>& fn) {
  struct Job {
    const std::function<void()>* fn;
    std::exception_ptr error;
  } job{&fn, nullptr};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        Job* running = static_cast<Job*>(arg);
        try {
          (*running->fn)();
        } catch (...) {
          running->error = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(rc, 0);
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

// Help hands the run over to the activity it resumes; it does not call it. So
// thousands of help-and-resume cycles run in a small stack, each as deep as
// the one before, and the last resumed activity ends the run.
TEST(ActivityLoopTest, ThousandsOfHelpAndResumeCyclesNeedNoDeeperStack) {
  constexpr int kCycles = 3000;
  constexpr size_t kStackBytes = 256 * 1024;
  const std::string one = "10,\"birthday\",\"One\"\r\n";
  const std::string two = "20,\"taxes\",\"Two\"\r\n";
  struct Case {
    const char* what;
    std::string file;                 ///< the data file at the start, or "<missing>"
    std::string tail;                 ///< the command tail
    std::vector<std::string> before;  ///< keys (as lines) before the cycles
    std::vector<std::string> cycle;   ///< one help request and its resumption
    std::vector<std::string> after;   ///< the keys that end the run
    std::string saved;                ///< the data file at the end
  };
  const Case cases[] = {
      {"help at the date prompt while adding",
       one,
       "a",
       {},
       {"help", "c"},
       {"1/5", "b", "Ed", "", "n"},
       "5,\"birthday\",\"Ed\"\r\n" + one},
      {"help at the editor's choice, back to browsing",
       one + two,
       "e",
       {},
       {"\r", "h", "c"},
       {"\r", "q"},
       one + two},
      {"help in the editor's form",
       one + two,
       "e",
       {"\r", "e"},
       {"help", "c"},
       {"1/25", "a", "Ann", "", "n"},
       two + "25,\"anniversary\",\"Ann\"\r\n"},
      {"help while adding to a new file",
       "<missing>",
       "",
       {" ", " ", " ", " ", " ", "c"},
       {"help", "c"},
       {"1/5", "t", "Tax", "", "n"},
       "5,\"taxes\",\"Tax\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDevices devices("07-04-2027");
    if (c.file != "<missing>") devices.files.Put("TOLVENAR.DAT", c.file);
    StackDepthKeyboard keyboard;
    const auto type = [&](const std::vector<std::string>& keys) {
      for (const std::string& key : keys) {
        if (key == " " || key == "\r") {
          keyboard.Type(key == " " ? " " : "\n");  // a key alone: a page or browsing's Enter
        } else {
          keyboard.TypeLine(key);
        }
      }
    };
    type(c.before);
    type(c.cycle);  // the first cycle starts the activity afresh: the second is the mark
    keyboard.from = keyboard.Pending() + 1;
    type(c.cycle);
    keyboard.to = keyboard.Pending() + 1;
    // A call per cycle would add far more than this over the cycles.
    keyboard.allowed = 16 * 1024;
    for (int i = 2; i < kCycles; ++i) type(c.cycle);
    type(c.after);
    Console con({keyboard, devices.display, devices.clock, devices.tunes, devices.files, c.tail,
                 AnswerRow::kStay, &devices.printer});
    int status = -1;
    ASSERT_NO_THROW(OnSmallStack(kStackBytes, [&] { status = RunReminder(con); }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keyboard.Pending(), 0u);
    EXPECT_LT(keyboard.Growth(), 256u);
    EXPECT_EQ(devices.files.Get("TOLVENAR.DAT").value_or("<missing>"), c.saved);
  }
}

}  // namespace
}  // namespace tolvenar
