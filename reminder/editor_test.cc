#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/failure.h"
#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

constexpr const char* kInstructions =
    "Press UP or DOWN arrow keys to scroll through the data file.\n"
    "When you find the item you want to edit, press ENTER.";
constexpr const char* kChoice = "Do you want to <E>dit, <D>elete this event, or <Q>uit?";
constexpr const char* kDeleteQuestion = "Are you sure you want to delete this event?";
constexpr const char* kAnother = "Do you want to work on another event (default is <y>es)?";
constexpr const char* kConfirm = "Is this the information you want recorded (default is <y>es)?";
constexpr const char* kEditHeading = "This is the event you have asked to edit:";
constexpr const char* kDatePrompt = "What is the date of this event (use form mm/dd)?";

// Three events in date order, and the same three out of order.
const std::string kOne = "10,\"birthday\",\"One\"\r\n";
const std::string kTwo = "20,\"anniversary\",\"Two\"\r\n";
const std::string kThree = "30,\"taxes\",\"Three\"\r\n";
const std::string kThreeEvents = kOne + kTwo + kThree;
const std::string kUnsorted = kThree + kOne + kTwo;

/// The three lines ShowEvent prints.
std::string EventLines(const std::string& date, const std::string& type,
                       const std::string& person) {
  return "Date:   " + date + "\nType:   " + type + "\nPerson: " + person;
}
const std::string kShownOne = EventLines("01/10", "birthday", "One");
const std::string kShownTwo = EventLines("01/20", "anniversary", "Two");
const std::string kShownThree = EventLines("01/30", "taxes", "Three");

/// The browsing screen with an event on rows 6 to 8.
std::string BrowsingScreen(const std::string& shown) {
  return std::string(kInstructions) + "\n\n\n\n" + shown;
}

/// Rows first to last, trimmed, joined by newlines.
std::string Rows(const ReminderHarness& h, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) text += (row > first ? "\n" : "") + h.Row(row);
  return text;
}

/// Presses browsing keys: D Down, U Up, L Left, E Enter, any other character itself.
void Browse(ReminderHarness& h, std::string_view keys) {
  for (char c : keys) {
    if (c == 'D') {
      h.keyboard.Press(ExtendedKey(scan::kDown));
    } else if (c == 'U') {
      h.keyboard.Press(ExtendedKey(scan::kUp));
    } else if (c == 'L') {
      h.keyboard.Press(ExtendedKey(scan::kLeft));
    } else if (c == 'E') {
      h.keyboard.Type("\n");
    } else {
      h.keyboard.Type(std::string(1, c));
    }
  }
}

void Lines(ReminderHarness& h, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) h.keyboard.TypeLine(line);
}

// The worked example of browsing with three events, and one event whose day
// number lies outside the year: the event shown after each key sequence, and
// the event Enter then chooses.
TEST(EditorBrowsingTest, ArrowKeysShowAndEnterChoosesTheShownEvent) {
  const std::string solo_file = "400,\"taxes\",\"Solo\"\r\n";
  const std::string solo = EventLines("ERROR", "taxes", "Solo");
  struct Case {
    const std::string& file;
    const char* keys;
    const std::string& shown;
  };
  const Case cases[] = {
      {kThreeEvents, "", kShownOne},  // shown at once
      {kThreeEvents, "D", kShownTwo},
      {kThreeEvents, "DD", kShownThree},
      {kThreeEvents, "DDD", kShownThree},  // the last event repeats
      {kThreeEvents, "DDDU", kShownTwo},
      {kThreeEvents, "DDDUU", kShownOne},
      {kThreeEvents, "DDDUUU", kShownOne},  // the first event repeats
      {kThreeEvents, "DDDUUUD", kShownTwo},
      {kThreeEvents, "DDUUD", kShownTwo},  // Up, Up, Down from the third event
      {kThreeEvents, "U", kShownOne},
      {kThreeEvents, "DLxD ", kShownThree},  // other keys are ignored
      {kThreeEvents, "Ddd", kShownTwo},      // letters too, where there are cursor keys
      {solo_file, "", solo},
      {solo_file, "D", solo},
      {solo_file, "U", solo},
      {solo_file, "DDUU", solo},
      {solo_file, "UUDD", solo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys [") + c.keys + "]");
    ReminderHarness browsing;
    browsing.SetDataFile(c.file);
    Browse(browsing, c.keys);
    EXPECT_THROW(browsing.Run("e"), InputEnded);
    EXPECT_EQ(browsing.ScreenText(), BrowsingScreen(c.shown));

    ReminderHarness chosen;
    chosen.SetDataFile(c.file);
    Browse(chosen, c.keys);
    Browse(chosen, "E");
    chosen.keyboard.TypeLine("e");
    EXPECT_THROW(chosen.Run("e"), InputEnded);
    EXPECT_EQ(Rows(chosen, 1, 5), std::string(kEditHeading) + "\n" + c.shown + "\n" + kDatePrompt);
    EXPECT_EQ(chosen.files.writes, 0);
  }
}

// Without cursor keys, U and D (typed as lines) move instead, and the first
// instruction line says so.
TEST(EditorBrowsingTest, LettersStandForTheArrowsWhereThereAreNoCursorKeys) {
  ReminderHarness h;
  h.cursor_keys = false;
  h.SetDataFile(kThreeEvents);
  Browse(h, "ddxdUu");  // the arrows are still understood
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.ScreenText(),
            "Type U (up) or D (down) and press ENTER to scroll through the data file.\n"
            "When you find the item you want to edit, press ENTER.\n\n\n\n" +
                kShownOne);

  ReminderHarness chosen;
  chosen.cursor_keys = false;
  chosen.SetDataFile(kThreeEvents);
  Browse(chosen, "dD");
  Browse(chosen, "E");
  chosen.keyboard.TypeLine("e");
  EXPECT_THROW(chosen.Run("e"), InputEnded);
  EXPECT_EQ(Rows(chosen, 1, 5),
            std::string(kEditHeading) + "\n" + kShownThree + "\n" + kDatePrompt);
}

TEST(EditorBrowsingTest, ALongTextLeavesItsTailBesideTheNextEvent) {
  ReminderHarness h;
  const std::string long_person(60, 'P');
  h.SetDataFile("10,\"birthday\",\"" + long_person + "\"\r\n" + kTwo);
  Browse(h, "D");
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.Row(7), "Type:   anniversary");
  EXPECT_EQ(h.Row(8), "Person: Two" + std::string(34, ' ') + std::string(23, 'P'));
}

TEST(EditorChoiceTest, AskedOnRowTenUntilALetterFitsThenQuitEnds) {
  ReminderHarness h;
  h.SetDataFile(kUnsorted);
  Browse(h, "DE");
  Lines(h, {"x", "", "Edit"});
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.ScreenText(), BrowsingScreen(kShownOne) + "\n\n" + kChoice);
  EXPECT_EQ(h.console->screen().CursorRow(), 10);
  EXPECT_EQ(h.console->screen().CursorCol(), 56);

  ReminderHarness quit;
  quit.SetDataFile(kUnsorted);
  Browse(quit, "DE");
  Lines(quit, {"x", "Q"});
  EXPECT_EQ(quit.Run("e"), 0);
  EXPECT_EQ(quit.DataFile(), kThreeEvents);  // sorted and saved after the editor
  EXPECT_EQ(quit.ScreenText(), "");
}

TEST(EditorDeleteTest, RewritesEveryRecordButTheChosenOneInTableOrder) {
  struct Case {
    const char* keys;
    const char* answer;
    std::string file;  // when the next question is asked
  };
  const Case cases[] = {
      {"E", "y", kOne + kTwo},                             // the first event
      {"DDE", "Y", kThree + kOne},                         // the last event
      {"DE", "n", kUnsorted},      {"DE", "", kUnsorted},  // no default: the event stays
      {"DE", "yes", kUnsorted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys [") + c.keys + "] answer [" + c.answer + "]");
    ReminderHarness h;
    h.SetDataFile(kUnsorted);
    Browse(h, c.keys);
    Lines(h, {"d", c.answer});
    EXPECT_THROW(h.Run("e"), InputEnded);
    EXPECT_EQ(h.DataFile(), c.file);
    EXPECT_EQ(h.files.writes, c.file == kUnsorted ? 0 : 1);
    EXPECT_EQ(h.Row(10), kAnother);
  }
}

TEST(EditorDeleteTest, AnotherEventReadsTheFileAgainWithoutSorting) {
  ReminderHarness h;
  h.SetDataFile(kUnsorted);
  Browse(h, "E");
  Lines(h, {"d", "y", ""});
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.files.writes, 1);
  EXPECT_EQ(h.ScreenText(), BrowsingScreen(kShownOne));
}

// A changed event is saved in its place, sorted before browsing again, and the
// editor's callers sort again at the end.
TEST(EditorEditTest, ChangeConfirmAnotherEventThenQuit) {
  const std::string changed = "32,\"birthday\",\"Uno\"\r\n";
  const std::vector<std::string> edit = {"e", "2/1", "b", "Uno"};
  struct Case {
    const char* what;
    std::vector<std::string> more;  // lines after the form's
    bool ends;
    std::string file;
    int writes;
    std::string screen;
  };
  const Case cases[] = {
      {"confirmed",
       {"y"},
       false,
       changed + kTwo + kThree,
       1,
       EventLines("02/01", "birthday", "Uno") + "\n" + kConfirm + " y\n\n\n\n\n\n" + kAnother},
      {"another event", {"y", "y"}, false, kTwo + kThree + changed, 2, BrowsingScreen(kShownTwo)},
      {"delete answered no: no sort",
       {"y", "y", "\r", "d", "n", "y"},
       false,
       kTwo + kThree + changed,
       2,
       BrowsingScreen(kShownTwo)},
      {"quit", {"y", "y", "\r", "q"}, true, kTwo + kThree + changed, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReminderHarness h;
    h.SetDataFile(kThreeEvents);
    Browse(h, "E");
    Lines(h, edit);
    for (const std::string& line : c.more) {
      if (line == "\r") {
        Browse(h, "E");
      } else {
        h.keyboard.TypeLine(line);
      }
    }
    if (c.ends) {
      EXPECT_EQ(h.Run("e"), 0);
    } else {
      EXPECT_THROW(h.Run("e"), InputEnded);
    }
    EXPECT_EQ(h.DataFile(), c.file);
    EXPECT_EQ(h.files.writes, c.writes);
    EXPECT_EQ(h.ScreenText(), c.screen);
  }
}

TEST(EditorEditTest, NoAtTheConfirmationShowsTheChangedValuesAndTheFormAgain) {
  ReminderHarness h;
  h.SetDataFile(kThreeEvents);
  Browse(h, "DE");
  Lines(h, {"e", "2-1", "b", "Cy", "n"});
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.ScreenText(), std::string(kEditHeading) + "\n" +
                                EventLines("02-01", "birthday", "Cy") + "\n" + kDatePrompt);
  EXPECT_EQ(h.files.writes, 0);

  ReminderHarness again;
  again.SetDataFile(kThreeEvents);
  Browse(again, "DE");
  Lines(again, {"e", "2-1", "b", "Cy", "n", "3/3", "t", "Di", ""});
  EXPECT_THROW(again.Run("e"), InputEnded);
  EXPECT_EQ(again.DataFile(), kOne + "63,\"taxes\",\"Di\"\r\n" + kThree);
}

TEST(EditorEditTest, TheFormRefusesACharacterThePageLacks) {
  ReminderHarness h;
  h.SetDataFile(kThreeEvents);
  Browse(h, "E");
  Lines(h, {"e", "2/1", "b"});
  h.keyboard.TypeUtf8Line("Łukasz");
  h.keyboard.TypeUtf8Line("Zoë");
  h.keyboard.TypeLine("y");
  EXPECT_THROW(h.Run("e"), InputEnded);  // waits at "another event"
  EXPECT_EQ(h.DataFile(), "32,\"birthday\",\"Zo\x89\"\r\n" + kTwo + kThree);
}

TEST(EditorEmptyFileTest, SaysSoAndEndsWithoutShowingAnEvent) {
  ReminderHarness h;
  h.SetDataFile("");
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.ScreenText(),
            "You have asked to edit the data file. Please wait while it is read.\n"
            "The data file holds no events to edit.\n"
            "\n"
            "Press any key to continue.");

  ReminderHarness ends;
  ends.SetDataFile("");
  ends.keyboard.Type(" ");
  EXPECT_EQ(ends.Run("e"), 0);
  EXPECT_EQ(ends.DataFile(), "");
  EXPECT_EQ(ends.ScreenText(), "");

  // The only event deleted, then another event: the file read again is empty.
  ReminderHarness emptied;
  emptied.SetDataFile(kOne);
  Browse(emptied, "E");
  Lines(emptied, {"d", "y", "y"});
  EXPECT_THROW(emptied.Run("e"), InputEnded);
  EXPECT_EQ(emptied.DataFile(), "");
  EXPECT_EQ(emptied.Row(12), "The data file holds no events to edit.");
  EXPECT_EQ(emptied.Row(14), "Press any key to continue.");
}

// Help at each of the editor's four questions, continued with c or with the
// full pages: where the editor takes up again.
TEST(EditorHelpTest, EachQuestionTakesUpAgainAfterHelp) {
  const std::string browsing_two = BrowsingScreen(kShownTwo);
  const std::string delete_again = kShownTwo + "\n\n" + kDeleteQuestion;
  const std::string confirm_again = EventLines("01/05", "anniversary", "Ed") + "\n" + kConfirm;
  struct Case {
    const char* question;
    std::vector<std::string> lines;  // after the event two is chosen
    const char* help;
    std::string after_continue;
    std::string after_pages;
  };
  const Case cases[] = {
      {"choice", {}, "help", browsing_two, browsing_two},
      {"delete", {"d"}, "h", delete_again, delete_again},
      {"another",
       {"d", "n"},
       "HELP",
       browsing_two + "\n\n" + kAnother,
       std::string(9, '\n') + kAnother},
      {"confirmation", {"e", "1/5", "a", "Ed"}, "H", confirm_again, confirm_again},
  };
  for (const Case& c : cases) {
    for (bool pages : {false, true}) {
      SCOPED_TRACE(std::string(c.question) + (pages ? " with the full pages" : " with c"));
      ReminderHarness h;
      h.SetDataFile(kThreeEvents);
      Browse(h, "DE");
      Lines(h, c.lines);
      h.keyboard.TypeLine(c.help);
      h.keyboard.TypeLine(pages ? "h" : "c");
      if (pages) h.keyboard.Type("    ");  // pages 2 to 5
      EXPECT_THROW(h.Run("e"), InputEnded);
      EXPECT_EQ(h.ScreenText(), pages ? c.after_pages : c.after_continue);
      EXPECT_EQ(h.files.writes, 0);
    }
  }
}

TEST(EditorHelpTest, TheQuestionsKeepWorkingAfterTheirHelp) {
  // Delete question: help, c, then y deletes the event on the screen.
  ReminderHarness deleted;
  deleted.SetDataFile(kThreeEvents);
  Browse(deleted, "DE");
  Lines(deleted, {"d", "help", "c", "y"});
  EXPECT_THROW(deleted.Run("e"), InputEnded);
  EXPECT_EQ(deleted.DataFile(), kOne + kThree);
  EXPECT_EQ(deleted.Row(5), std::string(kDeleteQuestion) + " y");

  // Confirmation: help, c, then Enter saves; another event: help, c, n ends.
  ReminderHarness saved;
  saved.SetDataFile(kThreeEvents);
  Browse(saved, "E");
  Lines(saved, {"e", "3/1", "t", "Mar", "h", "c", "", "h", "c", "n"});
  EXPECT_EQ(saved.Run("e"), 0);
  EXPECT_EQ(saved.DataFile(), kTwo + kThree + "61,\"taxes\",\"Mar\"\r\n");
  EXPECT_EQ(saved.keyboard.Pending(), 0u);
}

// After help at the choice question the editor starts again at its browsing
// screen; when that editor ends, the program ends: it never goes back into the
// editor that asked for help.
TEST(EditorHelpTest, BrowsingResumesAtTheChosenEventAndItsEndEndsTheProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // lines before event two is chosen and help asked
    std::vector<std::string> after;   // lines once browsing shows event two again
    std::string file;
    int writes;
  };
  const Case cases[] = {
      {"delete the next event", {}, {"D", "E", "d", "y", "n"}, kOne + kTwo, 2},
      {"change the event, with help at its confirmation",
       {},
       {"E", "e", "2/2", "b", "Bi", "help", "c", "y", "n"},
       kOne + kThree + "33,\"birthday\",\"Bi\"\r\n",
       2},
      {"after help at another event",
       {"E", "d", "n", "help", "c", "y"},
       {"E", "q"},
       kThreeEvents,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReminderHarness h;
    h.SetDataFile(kThreeEvents);
    auto press = [&](const std::vector<std::string>& lines) {
      for (const std::string& line : lines) {
        if (line == "D" || line == "E") {
          Browse(h, line);
        } else {
          h.keyboard.TypeLine(line);
        }
      }
    };
    press(c.before);
    Browse(h, "DE");
    Lines(h, {"h", "c"});
    press(c.after);
    EXPECT_EQ(h.Run("e"), 0);
    EXPECT_EQ(h.keyboard.Pending(), 0u);
    EXPECT_EQ(h.DataFile(), c.file);
    EXPECT_EQ(h.files.writes, c.writes);
    EXPECT_EQ(h.ScreenText(), "");
  }

  // The resumed browsing screen itself.
  ReminderHarness h;
  h.SetDataFile(kThreeEvents);
  Browse(h, "DE");
  Lines(h, {"h", "c"});
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(h.ScreenText(), BrowsingScreen(kShownTwo));
}

TEST(EditorHelpTest, HelpInTheFormResumesTheFormUnderTheEvent) {
  ReminderHarness h;
  h.SetDataFile(kThreeEvents);
  Browse(h, "DE");
  Lines(h, {"e", "1/5", "a", "help", "c"});
  EXPECT_THROW(h.Run("e"), InputEnded);
  EXPECT_EQ(Rows(h, 1, 4),
            std::string(kEditHeading) + "\nDate:   01/05\nType:   anniversary\nPerson:");
  EXPECT_EQ(h.Row(5), "Whose event is this?" + std::string(54, ' ') + "]");
  EXPECT_EQ(h.Row(6), "Your answer may go to the bracket:");

  ReminderHarness saved;
  saved.SetDataFile(kThreeEvents);
  Browse(saved, "DE");
  Lines(saved, {"e", "1/5", "a", "help", "c", "Ed", "", "n"});
  EXPECT_EQ(saved.Run("e"), 0);
  EXPECT_EQ(saved.DataFile(), "5,\"anniversary\",\"Ed\"\r\n" + kOne + kThree);
}

}  // namespace
}  // namespace tolvenar
