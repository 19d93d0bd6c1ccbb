#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/failure.h"
#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

constexpr const char* kOneEvent = "186,\"birthday\",\"Ann\"\r\n";
constexpr const char* kNothing = "\n\nI have nothing to report today.";
constexpr const char* kDatePrompt = "What is the date of this event (use form mm/dd)?";
constexpr const char* kOptionsPageTop =
    "There are five paramenters that can be set at the start of the program:";

enum class Seen { kReport, kAdding, kMenuHelp, kEditor, kListing };

TEST(StartUpTest, OptionLettersChooseOneActivityByPrecedence) {
  struct Case {
    const char* tail;
    Seen seen;
    bool tune = false;  ///< the report plays its tune (and may wait for a key)
  };
  const Case cases[] = {
      {"", Seen::kReport},
      {"a", Seen::kAdding},
      {"A", Seen::kAdding},
      {"/a", Seen::kAdding},
      {"-A", Seen::kAdding},
      {"xyz", Seen::kReport},
      {"/?", Seen::kReport},
      {"pa", Seen::kAdding},
      {"ep", Seen::kEditor},
      {"help", Seen::kMenuHelp},
      {"HELP", Seen::kMenuHelp},
      {"ab", Seen::kAdding},
      {"b", Seen::kReport, true},
      {"xB", Seen::kReport, true},
      {"p", Seen::kListing},
      {"  e", Seen::kEditor},
      {"x x x x x x x x x x a", Seen::kReport},  // only ten option characters count
      {"123456789a", Seen::kAdding},
      {"x x x x x x x x x x b", Seen::kReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tail [") + c.tail + "]");
    // Only the report without its tune starts without setting up the terminal.
    EXPECT_EQ(IsPlainReport(ReadOptions(c.tail)), c.seen == Seen::kReport && !c.tune);
    ReminderHarness h("06-15-2027");
    h.SetDataFile(kOneEvent);
    switch (c.seen) {
      case Seen::kReport:
        EXPECT_EQ(h.Run(c.tail), 0);
        EXPECT_EQ(h.ScreenText(), kNothing);
        break;
      case Seen::kAdding:  // the form waits at its first prompt
        EXPECT_THROW(h.Run(c.tail), InputEnded);
        EXPECT_EQ(h.Row(1), kDatePrompt);
        break;
      case Seen::kMenuHelp:  // the options page waits for a key
        EXPECT_THROW(h.Run(c.tail), InputEnded);
        EXPECT_EQ(h.Row(1), kOptionsPageTop);
        break;
      case Seen::kEditor:
        EXPECT_THROW(h.Run(c.tail), InputEnded);  // browsing waits for a key
        EXPECT_EQ(h.Row(6), "Date:   07/04");
        break;
      case Seen::kListing:  // the print question waits for its answer
        EXPECT_THROW(h.Run(c.tail), InputEnded);
        EXPECT_EQ(h.Row(3), "will quit the program. (Default is <p>)");
        break;
    }
    EXPECT_EQ(h.DataFile(), kOneEvent);
  }
}

// The year's last two digits decide the February correction: on February 24 an
// event on March 1 is due in five days in a short year only.
TEST(StartUpTest, LeapFlagComesFromTheLastTwoDigitsOfTheYear) {
  struct Case {
    const char* today;
    bool leap;
  };
  const Case cases[] = {{"02-24-2000", true},  {"02-24-2004", true},  {"02-24-2096", true},
                        {"02-24-2001", false}, {"02-24-2099", false}, {"02-24-1900", true}};
  for (const Case& c : cases) {
    ReminderHarness h(c.today);
    h.SetDataFile("61,\"birthday\",\"March\"\r\n");
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.ScreenText() == kNothing, c.leap) << c.today;
  }
}

class StartMenuTest : public ::testing::Test {
 protected:
  StartMenuTest() { h.SetDataFile(kOneEvent); }
  /// Pages 2 to 5 of the help, each ended by a key.
  void PageThroughHelp() { h.keyboard.Type("    "); }
  ReminderHarness h{"07-04-2027"};
};

TEST_F(StartMenuTest, ShowsTheMenuAfterThePages) {
  PageThroughHelp();
  EXPECT_THROW(h.Run("h"), InputEnded);
  EXPECT_EQ(h.ScreenText(),
            "Do you want to <A>dd data, <C>heck for messages, <E>dit the data file,\n"
            "<P>rint the datafile, or review the <H>elp messages. Any other key quits.");
}

TEST_F(StartMenuTest, CheckPrintsTheReportBelowTheMenu) {
  PageThroughHelp();
  h.keyboard.TypeLine("c");
  EXPECT_EQ(h.Run("h"), 0);
  EXPECT_EQ(h.ScreenText(),
            "Do you want to <A>dd data, <C>heck for messages, <E>dit the data file,\n"
            "<P>rint the datafile, or review the <H>elp messages. Any other key quits. c\n"
            "\n"
            "\n"
            "There are  0  days remaining before\n"
            "the birthday of Ann");
}

TEST_F(StartMenuTest, HelpAnswerShowsThePagesAndTheMenuAgain) {
  PageThroughHelp();
  h.keyboard.TypeLine("H");
  PageThroughHelp();
  h.keyboard.TypeLine("  p  ");
  h.keyboard.TypeLine("");  // the print question
  EXPECT_EQ(h.Run("h"), 0);
  EXPECT_EQ(h.printer.jobs.size(), 1u);
}

TEST_F(StartMenuTest, AnyOtherAnswerEndsAtOnce) {
  for (const char* answer : {"", "x", "help", "cc"}) {
    ReminderHarness run("07-04-2027");
    run.SetDataFile(kOneEvent);
    run.keyboard.Type("    ");
    run.keyboard.TypeLine(answer);
    EXPECT_EQ(run.Run("h"), 0) << answer;
    EXPECT_EQ(run.Row(3), "") << answer;  // no report follows
    EXPECT_EQ(run.keyboard.Pending(), 0u);
  }
}

TEST(ErrorTrapTest, DamagedFileTakesTheGeneralErrorPath) {
  const std::string damaged = "186,\"birthday\",\"Ann\"\r\n17 no quotes here\r\n";
  ReminderHarness h("07-04-2027");
  h.SetDataFile(damaged);
  EXPECT_EQ(h.Run(), 1);  // a failed run never reports success
  EXPECT_EQ(h.ScreenText(),
            "\n\n\n"
            "Unknown error! Check the integrity of your datafile!\n"
            "Either there is a problem with the file TOLVENAR.DAT,\n"
            "or I really don't understand what you just tried to do!\n"
            "TOLVENAR.DAT line 2: no comma and double quote follow the day number.");
  ASSERT_EQ(h.tunes.played.size(), 1u);
  EXPECT_FALSE(h.tunes.played[0].background);
  EXPECT_EQ(h.tunes.played[0].DurationUs(), 2'000'000);
  EXPECT_EQ(h.DataFile(), damaged);
}

TEST(ErrorTrapTest, FailedRewriteKeepsTheFileAndReportsTheCause) {
  ReminderHarness h("07-04-2027");
  h.SetDataFile(kOneEvent);
  h.files.fail_writes = true;
  h.keyboard.TypeLine("1/2");
  h.keyboard.TypeLine("b");
  h.keyboard.TypeLine("Bo");
  h.keyboard.TypeLine("");  // confirm: the rewrite fails
  EXPECT_EQ(h.Run("a"), 1);
  EXPECT_NE(h.ScreenText().find("Unknown error! Check the integrity of your datafile!"),
            std::string::npos);
  EXPECT_NE(h.ScreenText().find("TOLVENAR.DAT cannot be written"), std::string::npos);
  EXPECT_EQ(h.DataFile(), kOneEvent);
}

TEST(ErrorTrapTest, TooManyLinesNamesTheLimitAndWritesNothing) {
  std::string file;
  for (int i = 0; i < 401; ++i) file += "1,\"a\",\"b\"\r\n";
  ReminderHarness h("07-04-2027");
  h.SetDataFile(file);
  EXPECT_EQ(h.Run("a"), 1);
  EXPECT_NE(h.ScreenText().find("Unknown error! Check the integrity of your datafile!\n"
                                "Either there is a problem with the file TOLVENAR.DAT,\n"
                                "or I really don't understand what you just tried to do!\n"),
            std::string::npos);
  EXPECT_NE(h.ScreenText().find("400"), std::string::npos);
  ASSERT_EQ(h.tunes.played.size(), 1u);
  EXPECT_EQ(h.files.writes, 0);
  EXPECT_EQ(h.DataFile(), file);
}

// Runs that may write the file hold the writing lock from before they read it;
// a second such run says so in one line and ends with status 1, writing nothing.
// Runs that only read never ask for it.
TEST(WriteLockTest, WritingRunsTakeTheLockAndARefusedRunWritesNothing) {
  struct Case {
    const char* tail;
    bool data_file;  // false: the first-use path, answered "create"
    bool writes;
  };
  const Case cases[] = {
      {"a", true, true}, {"e", true, true},  {"", false, true},
      {"", true, false}, {"p", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tail '") + c.tail + "', data file " +
                 (c.data_file ? "there" : "missing"));
    {
      ReminderHarness free_run("07-04-2027");
      if (c.data_file) free_run.SetDataFile(kOneEvent);
      for (int page = 0; page < 5; ++page) free_run.keyboard.Type(" ");
      free_run.keyboard.TypeLine("");  // create a new file
      try {
        free_run.Run(c.tail);
      } catch (const InputEnded&) {  // the run waits for an answer; the lock is decided by then
      }
      EXPECT_EQ(free_run.files.locked, c.writes);
    }
    if (!c.writes) continue;
    ReminderHarness h("07-04-2027");
    if (c.data_file) h.SetDataFile(kOneEvent);
    h.files.held_elsewhere = true;
    for (int page = 0; page < 5; ++page) h.keyboard.Type(" ");
    h.keyboard.TypeLine("");  // create a new file
    EXPECT_EQ(h.Run(c.tail), 1);
    EXPECT_NE(h.ScreenText().find("The data file is being changed by another run of TOLVENAR."),
              std::string::npos)
        << h.ScreenText();
    EXPECT_EQ(h.files.writes, 0);
    EXPECT_EQ(h.DataFile(), c.data_file ? kOneEvent : "<missing>");
  }
}

TEST(ErrorTrapTest, AFailingScreenLeavesItsMessagesForAfterTheEnd) {
  struct Case {
    const char* name;
    bool failed_rewrite;  // of an added event; else of the first event at first use
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"general error path",
       true,
       {"TOLVENAR.DAT cannot be written: disk full",
        "while reporting it: the screen cannot be written: gone"}},
      {"trap busy", false, {"TOLVENAR.DAT cannot be written: disk full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReminderHarness h("07-04-2027");
    h.files.fail_writes = true;
    if (c.failed_rewrite) {
      h.SetDataFile(kOneEvent);
    } else {
      h.keyboard.Type("     ");  // the five pages of a missing file
      h.keyboard.TypeLine("c");
    }
    h.keyboard.TypeLine("1/2");
    h.keyboard.TypeLine("b");
    h.keyboard.TypeLine("Bo");
    h.keyboard.TypeLine("");  // confirm: the rewrite fails, then the screen
    h.keyboard.on_last_key = [&h] { h.display.fail_writes = true; };
    testing::internal::CaptureStderr();
    const int status = h.Run(c.failed_rewrite ? "a" : "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing on stderr while raw";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(h.console->messages_after_end(), c.messages);
  }
}

}  // namespace
}  // namespace tolvenar
