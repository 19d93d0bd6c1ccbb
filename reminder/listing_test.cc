/*
 * Each test runs the listing through a harness with a data file and typed keys in memory, then
 * compares the whole printer job byte for byte. The expected bytes are built here from literal
 * text and widths, separately from the constants of the listing, so a layout change must be made
 * in both places. Most runs also check that the screen holds just the question and its answer, and
 * that the data file is unwritten, because the listing cuts and pads its records in memory. One
 * test skips the run and prints a heading directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

// The last line has no line end because the answer is typed on the same row; tests append the
// expected answer straight to this text.
const std::string kQuestion =
    "The datafile will be printed on LPT1:, if your printer is connected\n"
    "to this port and is ready to print, enter a <p>, any other key\n"
    "will quit the program. (Default is <p>)";

/// The bytes of a page heading, as the printer receives them.
std::string Heading(int page) {
  // The number comes out with a blank on either side, hence the blank before the first line end.
  // The rule is 6 + 1 + 37 + 1 + 32 = 77 characters wide.
  return "  Page: " + std::to_string(page) + " \r\n" +
         "Date  \xB3 Type of Celebration                 \xB3 Person\r\n" + std::string(6, '\xCD') +
         '\xD8' + std::string(37, '\xCD') + '\xD8' + std::string(32, '\xCD') + "\r\n";
}

// The form feed is printed as a line of its own, so a carriage return and line feed follow it,
// even after the last page.
const std::string kPageEnd = "\x0C\r\n";

/// The file line and the printed line of record i of the page-table files.
std::string FileLine(int i) {
  // Day numbers count February 29, so 186 is 07/04: the first six months take 182 days, and 4
  // remain.
  return "186,\"Event " + std::to_string(i) + "\",\"Person " + std::to_string(i) + "\"\r\n";
}
std::string PrintedLine(int i) {
  std::string event = "Event " + std::to_string(i);
  event.resize(35, ' ');
  return "07/04 \xB3 " + event + " \xB3 Person " + std::to_string(i) + "\r\n";
}

// The page count is count / 50 + 1 in whole numbers: 49 records give one page, while 50 give two,
// the second with a heading and no records.
TEST(ListingTest, PagesOfFiftyAndAlwaysALastPage) {
  struct Case {
    int count;
    // An entry of 0 is a page that still gets its heading and form feed.
    std::vector<int> records_per_page;
  };
  const Case cases[] = {
      {0, {0}},      {1, {1}},       {49, {49}},         {50, {50, 0}},
      {51, {50, 1}}, {75, {50, 25}}, {100, {50, 50, 0}}, {101, {50, 50, 1}},
  };
  for (const Case& c : cases) {
    std::string file;
    for (int i = 1; i <= c.count; ++i) file += FileLine(i);
    std::string expected;
    // Runs on across pages, so page 2 begins with record 51.
    int record = 0;
    for (size_t page = 0; page < c.records_per_page.size(); ++page) {
      expected += Heading(static_cast<int>(page) + 1);
      for (int k = 0; k < c.records_per_page[page]; ++k) expected += PrintedLine(++record);
      expected += kPageEnd;
    }

    ReminderHarness h;
    h.SetDataFile(file);
    // An empty answer takes the default, which prints.
    h.keyboard.TypeLine("");
    EXPECT_EQ(h.Run("p"), 0) << c.count;
    // All pages go out together as one job.
    ASSERT_EQ(h.printer.jobs.size(), 1u) << c.count;
    EXPECT_EQ(h.printer.jobs[0], expected) << c.count << " records";
    EXPECT_EQ(h.ScreenText(), kQuestion) << c.count << ": nothing on the screen while printing";
    EXPECT_EQ(h.DataFile(), file) << c.count;
    EXPECT_EQ(h.files.writes, 0) << c.count;
  }
}

// A line holds 5 + 3 + 35 + 3 + 34 = 80 characters at most. One that fills all 80 is followed by
// two line ends, which is why the 34-character person has an empty line after it. Days outside 1
// to 366 print as ERROR, as wide as a date, so the columns stay aligned.
TEST(ListingTest, RecordLinesCutPadAndMarkBadDays) {
  const std::string blanks35(35, ' ');
  const std::string text35 = "12345678901234567890123456789012345";
  const std::string person34 = "abcdefghijklmnopqrstuvwxyzABCDEFGH";
  struct Case {
    const char* name;
    std::string file_line;
    std::string printed;
  };
  const Case cases[] = {
      {"35-character event prints whole", "1,\"" + text35 + "\",\"Al\"",
       "01/01 \xB3 " + text35 + " \xB3 Al\r\n"},
      {"36-character event loses its last", "1,\"" + text35 + "6\",\"Al\"",
       "01/01 \xB3 " + text35 + " \xB3 Al\r\n"},
      {"empty event is 35 blanks", "366,\"\",\"Al\"", "12/31 \xB3 " + blanks35 + " \xB3 Al\r\n"},
      {"empty person", "60,\"taxes\",\"\"",
       "02/29 \xB3 taxes" + std::string(30, ' ') + " \xB3 \r\n"},
      {"34-character person: 80 characters and an empty line", "1,\"x\",\"" + person34 + "\"",
       "01/01 \xB3 x" + std::string(34, ' ') + " \xB3 " + person34 + "\r\n\r\n"},
      {"40-character person: its first 34", "1,\"x\",\"" + person34 + "IJKLMN\"",
       "01/01 \xB3 x" + std::string(34, ' ') + " \xB3 " + person34 + "\r\n\r\n"},
      {"day 0", "0,\"x\",\"Al\"", "ERROR \xB3 x" + std::string(34, ' ') + " \xB3 Al\r\n"},
      {"day 367", "367,\"x\",\"Al\"", "ERROR \xB3 x" + std::string(34, ' ') + " \xB3 Al\r\n"},
  };
  for (const Case& c : cases) {
    ReminderHarness h;
    h.SetDataFile(c.file_line + "\r\n");
    h.keyboard.TypeLine("p");
    h.Run("p");
    ASSERT_EQ(h.printer.jobs.size(), 1u) << c.name;
    EXPECT_EQ(h.printer.jobs[0], Heading(1) + c.printed + kPageEnd) << c.name;
    EXPECT_EQ(h.DataFile(), c.file_line + "\r\n") << c.name << ": nothing is written back";
  }
}

// A run would need 450 records to reach page 10, so the heading is printed directly. Nothing
// counts as a job until SendPrinterJob is called.
TEST(ListingTest, PageTenHeading) {
  ReminderHarness h;
  Console con(h.Wiring());
  Program program(con);
  program.PrintPageHeading(10);
  con.SendPrinterJob();
  ASSERT_EQ(h.printer.jobs.size(), 1u);
  EXPECT_EQ(h.printer.jobs[0].substr(0, 13), "  Page: 10 \r\n");
  EXPECT_EQ(h.printer.jobs[0], Heading(10));
}

// Days 300, 5 and 186 are out of date order and must print as they stand, since the listing never
// sorts.
TEST(ListingTest, FileOrderAsItStands) {
  const std::string file = "300,\"c\",\"C\"\r\n5,\"a\",\"A\"\r\n186,\"b\",\"B\"\r\n";
  ReminderHarness h;
  h.SetDataFile(file);
  h.keyboard.TypeLine("P");
  EXPECT_EQ(h.Run("p"), 0);
  ASSERT_EQ(h.printer.jobs.size(), 1u);
  const std::string pad(34, ' ');
  EXPECT_EQ(h.printer.jobs[0], Heading(1) + "10/26 \xB3 c" + pad + " \xB3 C\r\n" + "01/05 \xB3 a" +
                                   pad + " \xB3 A\r\n" + "07/04 \xB3 b" + pad + " \xB3 B\r\n" +
                                   kPageEnd);
  EXPECT_EQ(h.DataFile(), file);
  EXPECT_EQ(h.files.writes, 0);
}

// Only p, P or an empty answer prints. Blanks around p don't count, though the leading ones stay
// on the screen. "Help" is not among the four help answers, so it quits like any other text.
TEST(ListingTest, AnswersToTheQuestion) {
  struct Case {
    const char* input;  // typed keys, '\n' for Enter
    bool prints;
    const char* last_answer;  // as it stands after the question's closing parenthesis
  };
  const Case cases[] = {
      {"\n", true, ""},
      {"p\n", true, "p"},
      {"P\n", true, "P"},
      {"  p  \n", true, "  p"},
      // Help, then continue at the no-help text: the question again, then p.
      {"h\nc\np\n", true, "p"},
      // Help, then the full pages (a key for each of pages 2 to 5), then Enter.
      {"help\nh\n    \n", true, ""},
      {"HELP\nc\nq\n", false, "q"},
      {"Help\n", false, "Help"},
      {"q\n", false, "q"},
      {"yes\n", false, "yes"},
      {"pp\n", false, "pp"},
  };
  for (const Case& c : cases) {
    ReminderHarness h;
    const std::string file = "1,\"x\",\"Al\"\r\n";
    h.SetDataFile(file);
    h.keyboard.Type(c.input);
    // Quitting and printing both end with status 0; the job count tells them apart.
    EXPECT_EQ(h.Run("p"), 0) << c.input;
    EXPECT_EQ(h.printer.jobs.size(), c.prints ? 1u : 0u) << c.input;
    // No key may be left over, which shows that help took exactly the keys each case gives it.
    EXPECT_EQ(h.keyboard.Pending(), 0u) << c.input;
    // After help the screen is cleared and the question asked again.
    EXPECT_EQ(h.ScreenText(), kQuestion + c.last_answer) << c.input;
    EXPECT_EQ(h.DataFile(), file) << c.input;
    EXPECT_EQ(h.files.writes, 0) << c.input;
  }
}

// The failure arises after the question is answered, so the error lines follow it on the screen,
// with the printer's own message last, and the run ends with status 1.
TEST(ListingTest, APrinterFailureTakesTheGeneralErrorPath) {
  ReminderHarness h;
  const std::string file = "1,\"x\",\"Al\"\r\n";
  h.SetDataFile(file);
  h.printer.failure = "The printer cannot be used: lp: Error - No default destination.";
  h.keyboard.TypeLine("");
  EXPECT_EQ(h.Run("p"), 1);
  // The error path's empty line ends the answer's row.
  EXPECT_EQ(h.ScreenText(), kQuestion +
                                "\n"
                                "Unknown error! Check the integrity of your datafile!\n"
                                "Either there is a problem with the file TOLVENAR.DAT,\n"
                                "or I really don't understand what you just tried to do!\n"
                                "The printer cannot be used: lp: Error - No default destination.");
  ASSERT_EQ(h.tunes.played.size(), 1u);
  EXPECT_EQ(h.DataFile(), file);
  EXPECT_EQ(h.files.writes, 0);
}

}  // namespace
}  // namespace tolvenar
