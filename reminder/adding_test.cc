/*
 * Runs the adding of events from start to end and checks what is left on the screen, in the data
 * file and in the count of writes. A test sets the data file and queues the typed answers first,
 * then calls Run("a"), which reads those answers in the order they were queued. When the answers
 * run out while the program still waits for one, InputEnded leaves Run, and the screen stays as it
 * was at that prompt. When the program reaches its own end, Run returns 0. So a queue that stops
 * short examines a prompt, and a complete one examines the final file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/failure.h"
#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

// The text has 20 characters, so 54 spaces put the bracket in column 75. The description line
// below has 34 characters and 40 spaces, which gives the same column.
const std::string kPersonLine = "Whose event is this?" + std::string(54, ' ') + "]";
const std::string kDescriptionLine =
    "What do you want this event to be?" + std::string(40, ' ') + "]";

// Googletest builds a new fixture object for each test, so the file, the screen and the queued
// keys of one test never reach the next.
class AddingTest : public ::testing::Test {
 protected:
  /// Types the answers of one form: date, type (and description), person.
  void Form(const std::string& date, const std::string& type, const std::string& person) {
    // These three lines fit the form only if the type begins with a preset letter, as in "b" or
    // "tea". With "x" or an empty type the form also asks for a description, and the person would
    // be taken as that answer.
    h.keyboard.TypeLine(date);
    h.keyboard.TypeLine(type);
    h.keyboard.TypeLine(person);
  }
  ReminderHarness h{"07-04-2027"};
};

TEST_F(AddingTest, FormScreenAndConfirmationLayout) {
  h.SetDataFile("");
  Form("1/2", "b", "Bo");
  EXPECT_THROW(h.Run("a"), InputEnded);  // waits at the confirmation
  EXPECT_EQ(h.ScreenText(),
            "Date:   01/02\n"
            "Type:   birthday\n"
            "Person: Bo\n"
            "Is this the information you want recorded (default is <y>es)?");
  // The question fills columns 1 to 61 and a space follows it, so the answer starts in column 63.
  // Rows and columns count from 1.
  EXPECT_EQ(h.console->screen().CursorRow(), 4);
  EXPECT_EQ(h.console->screen().CursorCol(), 63);
}

TEST_F(AddingTest, FormRowsBeforeTheConfirmation) {
  h.SetDataFile("");
  h.keyboard.TypeLine("1/2");
  h.keyboard.TypeLine("x");
  h.keyboard.TypeLine("Party");
  EXPECT_THROW(h.Run("a"), InputEnded);  // waits at the person prompt
  EXPECT_EQ(h.ScreenText(),
            "What is the date of this event (use form mm/dd)? 1/2\n"
            "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )? x\n"
            "What you entered is not part of the preset answers.\n" +
                kDescriptionLine +
                "\n"
                "Your answer may go to the bracket: Party\n" +
                kPersonLine +
                "\n"
                "Your answer may go to the bracket:");
}

// The worked example: twelve events on file, two added, then the sort.
TEST_F(AddingTest, TwoEventsAreSavedOneByOneThenSorted) {
  // The file holds days 300 to 311. The new days 360 and 1 belong after and before them, so the
  // expected file shows that the sort moved the second event from the end to the top.
  std::string file;
  for (int day = 300; day < 312; ++day) file += std::to_string(day) + ",\"taxes\",\"T\"\r\n";
  h.SetDataFile(file);
  Form("12/25", "tea", "Ann");
  h.keyboard.TypeLine("y");
  h.keyboard.TypeLine("");  // another event
  Form("1/1", "B", "Bo");
  h.keyboard.TypeLine("");   // confirm
  h.keyboard.TypeLine("n");  // no further event
  EXPECT_EQ(h.Run("a"), 0);
  // ConfirmNewEvent rewrites the file once for each recorded event, and the third write comes
  // after adding has returned an empty Next.
  EXPECT_EQ(h.files.writes, 3);  // two saves and the sort
  EXPECT_EQ(h.DataFile(), "1,\"birthday\",\"Bo\"\r\n" + file + "360,\"taxes\",\"Ann\"\r\n");
  EXPECT_EQ(h.ScreenText(), "");  // cleared before the end
}

// The run stops before a sort can happen, so the new record can only come from the write in
// ConfirmNewEvent. 3/7 is day 31 + 29 + 7 = 67.
TEST_F(AddingTest, EachConfirmedEventIsInTheFileAtOnce) {
  h.SetDataFile("5,\"a\",\"b\"\r\n");
  Form("3/7", "a", "Cy and Di");
  h.keyboard.TypeLine("Y");
  EXPECT_THROW(h.Run("a"), InputEnded);  // waits at "another event"
  EXPECT_EQ(h.DataFile(), "5,\"a\",\"b\"\r\n67,\"anniversary\",\"Cy and Di\"\r\n");
  // The confirmation stands on row 4 and its answer does not end that row. The empty PrintText at
  // the start of AskForAnotherNewEvent does, which puts this question on row 5.
  EXPECT_EQ(h.Row(5), "Do you want to enter another event (default is <y>es)?");
}

// Declining leaves table_.count as it was, so the next form gets count + 1 again, here record 1.
// The answers for 2/3 replace those for 1/2, and the file holds one event, day 31 + 3 = 34.
TEST_F(AddingTest, DecliningLeadsToTheQuitQuestionAndBackToTheForm) {
  h.SetDataFile("");
  Form("1/2", "b", "Bo");
  h.keyboard.TypeLine("n");  // not recorded
  h.keyboard.TypeLine("n");  // do not quit: the form again, same record
  Form("2/3", "a", "Cy");
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("no");
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.DataFile(), "34,\"anniversary\",\"Cy\"\r\n");
}

TEST_F(AddingTest, QuittingEndsAtOnceKeepingEarlierEventsUnsorted) {
  h.SetDataFile("");
  Form("5/5", "b", "Late");
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("y");
  Form("1/1", "b", "Early");
  h.keyboard.TypeLine("n");  // not recorded
  // An empty answer means yes here, so EndProgram is called inside the step and adding never
  // returns to the code that sorts and clears the screen.
  h.keyboard.TypeLine("");   // quit
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.DataFile(), "126,\"birthday\",\"Late\"\r\n");
  EXPECT_EQ(h.Row(5), "Do you want to Quit (default is <y>es)?");  // the screen is not cleared
}

// This question is judged with short_help off, so "h" is neither help nor yes and adding ends as
// after "n". At the confirmation the same letter does ask for help.
TEST_F(AddingTest, ShortHelpAnswerAtAnotherEventEndsAdding) {
  h.SetDataFile("");
  Form("1/2", "b", "Bo");
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("h");
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.DataFile(), "2,\"birthday\",\"Bo\"\r\n");
}

TEST_F(AddingTest, HelpAtAnotherEventShowsTheNoHelpTextAndAsksAgain) {
  h.SetDataFile("");
  Form("1/2", "b", "Bo");
  h.keyboard.TypeLine("");
  // The whole word is taken as help even where the single letter is not.
  h.keyboard.TypeLine("help");
  EXPECT_THROW(h.Run("a"), InputEnded);
  EXPECT_EQ(h.ScreenText(),
            "Date:   01/02\n"
            "Type:   birthday\n"
            "Person: Bo\n"
            "Is this the information you want recorded (default is <y>es)?\n"
            "Do you want to enter another event (default is <y>es)? help\n"
            "Sorry, no help available for this prompt. Do you want to view the full <h>elp\n"
            "screens, or <c>ontinue with the program?");
}

TEST_F(AddingTest, HelpThenContinueBlanksTheTwoLinesAndAsksAgain) {
  h.SetDataFile("");
  Form("1/2", "b", "Bo");
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("HELP");
  // The wrong answer uses up no row; otherwise the rows checked below would lie further down.
  h.keyboard.TypeLine("x");  // neither h nor c: the prompt again on its row
  h.keyboard.TypeLine("c");
  EXPECT_THROW(h.Run("a"), InputEnded);
  EXPECT_EQ(h.Row(5), "Do you want to enter another event (default is <y>es)? HELP");
  // The screen's own Row keeps trailing blanks, so it can show that all 80 columns were blanked.
  // The harness Row drops them.
  EXPECT_EQ(h.console->screen().Row(6), std::string(80, ' '));
  EXPECT_EQ(h.console->screen().Row(7), std::string(80, ' '));
  EXPECT_EQ(h.Row(8), "");
  // After help the step returns kAnother and runs again from its start, so its empty PrintText
  // ends a row before the question is printed.
  EXPECT_EQ(h.Row(9), "Do you want to enter another event (default is <y>es)?");
}

// Going back to kConfirm calls AskToRecordCurrent again, which shows the event and the question
// from row 1. The help text and the typed "h" are gone.
TEST_F(AddingTest, HelpAtTheConfirmationShowsTheEventAgain) {
  h.SetDataFile("");
  Form("1/2", "b", "Bo");
  h.keyboard.TypeLine("h");
  h.keyboard.TypeLine("c");
  EXPECT_THROW(h.Run("a"), InputEnded);
  EXPECT_EQ(h.ScreenText(),
            "Date:   01/02\n"
            "Type:   birthday\n"
            "Person: Bo\n"
            "Is this the information you want recorded (default is <y>es)?");
}

TEST_F(AddingTest, DescriptionHoldingTheFieldSeparatorIsAskedAgain) {
  h.SetDataFile("");
  h.keyboard.TypeLine("1/2");
  h.keyboard.TypeLine("");
  // The sequence quote, comma, quote ends the event text in the file, so a description may not
  // contain it. The next one passes because a space follows its comma.
  h.keyboard.TypeLine("a\",\"b");
  h.keyboard.TypeLine("Jo's \"big\", day");
  // The person is the last field, so the same sequence is allowed here: loading splits at the
  // first one, and the rest belongs to the person.
  h.keyboard.TypeLine("Jo, \"the\",\"kid\"");
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("n");
  EXPECT_EQ(h.Run("a"), 0);
  const std::string file = h.DataFile();
  EXPECT_EQ(file, "2,\"Jo's \"big\", day\",\"Jo, \"the\",\"kid\"\"\r\n");
  // The file loads back as written.
  EventTable table;
  LoadEvents(h.files, table, nullptr);
  EXPECT_EQ(table[1].event_text, "Jo's \"big\", day");
  EXPECT_EQ(table[1].person_text, "Jo, \"the\",\"kid\"");
}

TEST(EntryFormStorableTest, TextsThatWouldNotLoadBackAreAskedAgain) {
  // Day 2 is written with one digit, which lets ',' and ',"party' misplace the event text.
  for (const char* typed : {",", "party\",", ",\"party", "a\",\"b"}) {
    SCOPED_TRACE(typed);
    ReminderHarness h("07-04-2027");
    h.SetDataFile("");
    h.keyboard.TypeLine("1/2");
    h.keyboard.TypeLine("");
    h.keyboard.TypeLine(typed);
    h.keyboard.TypeLine("Picnic");
    EXPECT_THROW(h.Run("a"), InputEnded);  // waits at the person prompt
    EXPECT_EQ(h.ScreenText(),
              "What is the date of this event (use form mm/dd)? 1/2\n"
              "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )?\n"
              "What you entered is not part of the preset answers.\n" +
                  kDescriptionLine +
                  "\n"
                  "Your answer may go to the bracket: " +
                  typed +
                  "\n"
                  "This text cannot be stored in the data file as typed. Please type it again.\n" +
                  kDescriptionLine +
                  "\n"
                  "Your answer may go to the bracket: Picnic\n" +
                  kPersonLine +
                  "\n"
                  "Your answer may go to the bracket:");
  }
}

// Typed as UTF-8 by a terminal: each prompt of the form refuses a character
// that the data file cannot hold and asks again; the page's own letters are
// stored as code page 437.
TEST_F(AddingTest, CharactersThePageLacksAreRefusedAtEveryPromptOfTheForm) {
  const std::string tail = " cannot be stored in the data file. Please type it again.\n";
  // 1€/2 would be taken for 1/2, a Tab before the letter for the letter.
  const std::vector<std::string> refused_and_typed = {"1€/2", "1/2",       "\tb",   "x",
                                                      "李雷", "Zoë's day", "Łukasz"};
  h.SetDataFile("");
  for (const std::string& line : refused_and_typed) h.keyboard.TypeUtf8Line(line);
  h.keyboard.TypeUtf8Line("José Ñúñez");
  h.keyboard.TypeLine("y");
  h.keyboard.TypeLine("n");
  EXPECT_EQ(h.Run("a"), 0);
  // The literal is split after \xa4 because a hex escape takes in all hex digits that follow, and
  // the "e" of "ez" is one.
  EXPECT_EQ(h.DataFile(),
            "2,\"Zo\x89's day\",\"Jos\x82 \xa5\xa3\xa4"
            "ez\"\r\n");

  // The same answers, stopped at the person prompt, show each refusal.
  ReminderHarness shown("07-04-2027");
  shown.SetDataFile("");
  for (const std::string& line : refused_and_typed) shown.keyboard.TypeUtf8Line(line);
  EXPECT_THROW(shown.Run("a"), InputEnded);
  // A refused character is echoed as "?", the Tab as a space. With two such characters in one
  // answer both are echoed, but the message names only the first.
  EXPECT_EQ(shown.ScreenText(),
            "What is the date of this event (use form mm/dd)? 1?/2\n"
            "The character U+20AC" +
                tail +
                "What is the date of this event (use form mm/dd)? 1/2\n"
                "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )?  b\n"
                "The character Tab" +
                tail +
                "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )? x\n"
                "What you entered is not part of the preset answers.\n" +
                kDescriptionLine + "\nYour answer may go to the bracket: ??\n" +
                "The character U+674E" + tail + kDescriptionLine +
                "\nYour answer may go to the bracket: Zo\x89's day\n" + kPersonLine +
                "\nYour answer may go to the bracket: ?ukasz\n" + "The character U+0141" + tail +
                kPersonLine + "\nYour answer may go to the bracket:");
}

// Nothing was added in this run, so EnterNewEvent calls EndProgram before a form is shown or the
// file is written, and the message stays on the screen.
TEST_F(AddingTest, AFullTableSaysSoAndWritesNothing) {
  std::string file;
  for (int i = 0; i < 400; ++i) file += "9,\"a\",\"b\"\r\n";
  h.SetDataFile(file);
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.Row(1), "The data file already holds 400 events, as many as TOLVENAR can keep.");
  EXPECT_EQ(h.files.writes, 0);
}

// The table fills up during the run: the run ends as an adding run ends, with
// the new events sorted into the file.
TEST_F(AddingTest, FillingTheTableEndsTheRunWithTheFileSorted) {
  std::string file;
  // With 399 events one more fits. The next form then finds count at 400 and added_in_run_ set, so
  // it waits for a key and ends adding by the path that sorts.
  for (int i = 0; i < 399; ++i) file += "9,\"a\",\"b\"\r\n";
  h.SetDataFile(file);
  Form("1/2", "b", "Bo");
  h.keyboard.TypeLine("");   // recorded
  h.keyboard.TypeLine("y");  // another event: there is no room
  h.keyboard.Type(" ");      // the key after the message
  EXPECT_EQ(h.Run("a"), 0);
  // Nothing left in the queue proves that the program did wait for the key after its message.
  EXPECT_EQ(h.keyboard.Pending(), 0u);
  EXPECT_EQ(h.DataFile(), "2,\"birthday\",\"Bo\"\r\n" + file);
  EXPECT_EQ(h.Row(1), "");  // cleared at the end
}

TEST(EntryFormDateTest, NormalisesAndRejectsDates) {
  struct Case {
    const char* typed;
    const char* shown;  // the date text after normalisation
    bool accepted;
    int day_number;  // when accepted
  };
  // Day numbers always count 29 February: 12/5 is 335 days to the end of November plus 5, so 340.
  // A short text is filled up with zeros, as 1/15 to 01/15. The third character need not be a
  // slash: 1-1 is day 1, and so is 0101, shown as 01001.
  const Case cases[] = {
      {"1/1", "01/01", true, 1},    {"1/15", "01/15", true, 15},    {"12/5", "12/05", true, 340},
      {"1-1", "01-01", true, 1},    {"2/29", "02/29", true, 60},    {"04/30", "04/30", true, 121},
      {"0101", "01001", true, 1},   {"2/30", "02/30", false, 0},    {"04/31", "04/31", false, 0},
      {"13/01", "13/01", false, 0}, {"01/32", "01/32", false, 0},   {"x", "00x", false, 0},
      {"", "0", false, 0},          {"12/255", "12/255", false, 0}, {"11/31", "11/31", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ReminderHarness h("07-04-2027");
    h.SetDataFile("");
    h.keyboard.TypeLine(c.typed);
    if (c.accepted) {
      h.keyboard.TypeLine("b");
      h.keyboard.TypeLine("P");
      h.keyboard.TypeLine("");
      h.keyboard.TypeLine("n");
      EXPECT_EQ(h.Run("a"), 0);
      EXPECT_EQ(h.DataFile(), std::to_string(c.day_number) + ",\"birthday\",\"P\"\r\n");
    } else {
      // A refused date leads to a question instead of the type prompt, so the run stops there with
      // the filled-up text still on row 2.
      EXPECT_THROW(h.Run("a"), InputEnded);
      EXPECT_EQ(h.Row(2), std::string("This date cannot be used: ") + c.shown);
      EXPECT_EQ(h.Row(3), "Do you want to continue (default is <y>es)?");
    }
  }
}

// Unlike 2/30, this date is not refused. It is stored as day 0, one below the 1 of 1/1.
TEST(EntryFormDateTest, MonthZeroPassesAndKeepsTheDayNumber) {
  ReminderHarness h("07-04-2027");
  h.SetDataFile("");
  h.keyboard.TypeLine("00/00");
  h.keyboard.TypeLine("b");
  h.keyboard.TypeLine("P");
  h.keyboard.TypeLine("");
  h.keyboard.TypeLine("n");
  EXPECT_EQ(h.Run("a"), 0);
  EXPECT_EQ(h.DataFile(), "0,\"birthday\",\"P\"\r\n");
}

TEST(EntryFormDateTest, RejectedDateContinueStartsAgainOrLeaves) {
  ReminderHarness again("07-04-2027");
  again.SetDataFile("");
  again.keyboard.TypeLine("2/31");
  again.keyboard.TypeLine("");  // continue: the form from the top of a cleared screen
  EXPECT_THROW(again.Run("a"), InputEnded);
  EXPECT_EQ(again.ScreenText(), "What is the date of this event (use form mm/dd)?");

  ReminderHarness leave("07-04-2027");
  // The records start out of order so that the sort shows in the file. Leaving at this question
  // sorts even though no event was added, unlike a yes to the quit question.
  leave.SetDataFile("9,\"b\",\"x\"\r\n1,\"a\",\"y\"\r\n");
  leave.keyboard.TypeLine("2/31");
  leave.keyboard.TypeLine("n");  // the file is sorted and the program ends
  EXPECT_EQ(leave.Run("a"), 0);
  EXPECT_EQ(leave.DataFile(), "1,\"a\",\"y\"\r\n9,\"b\",\"x\"\r\n");
  EXPECT_EQ(leave.ScreenText(), "Please wait while I sort your data.");
}

TEST(EntryFormTypeTest, PresetLettersAndOwnDescriptions) {
  struct Case {
    const char* typed;
    // nullptr means the form does not ask, while "" is an empty answer to a form that does.
    const char* description;  // typed only when the form asks for one
    const char* stored;
  };
  // The first letter decides, in either case, so "tea" is stored as taxes. "Help" is no help
  // request at this prompt; it counts as an answer outside the presets and leads to the
  // description.
  const Case cases[] = {
      {"Birthday", nullptr, "birthday"},
      {"tea", nullptr, "taxes"},
      {"A", nullptr, "anniversary"},
      {"", "Picnic", "Picnic"},
      {"x", "", ""},
      {"Help", "Own", "Own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ReminderHarness h("07-04-2027");
    h.SetDataFile("");
    h.keyboard.TypeLine("1/1");
    h.keyboard.TypeLine(c.typed);
    // A line typed when the form does not ask would be read as the person and shift the later
    // answers by one.
    if (c.description) h.keyboard.TypeLine(c.description);
    // Three different prompts follow: an empty person, which is stored as such, then the
    // confirmation, then no further event.
    h.keyboard.TypeLine("");
    h.keyboard.TypeLine("");
    h.keyboard.TypeLine("n");
    EXPECT_EQ(h.Run("a"), 0);
    EXPECT_EQ(h.DataFile(), std::string("1,\"") + c.stored + "\",\"\"\r\n");
  }
}

}  // namespace
}  // namespace tolvenar
