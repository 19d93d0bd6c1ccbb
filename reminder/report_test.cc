/*
 * Runs the whole reminder program against scripted dates and data files and compares the final
 * screen, character by character, with a text built independently here. ExpectedReport is that
 * second formulation: each test supplies the due events in display order, farthest first, and it
 * adds the fixed wording. A table of cases pins the edges of the window of 0 to 5 days, a sweep
 * over two years checks the day arithmetic against std::chrono, and the last two tests cover the
 * tune and the key wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "reminder/test_harness.h"

namespace tolvenar {
namespace {

/// One message of the report: the count row and the event row.
struct Message {
  int days;
  // Complete wording, because it depends on the type: "birthday" gives "the birthday of Ann" and
  // "taxes" gives "the taxes for Cy", while other types are just type, space and person.
  std::string event_row;
};

// Messages must come in the order the screen shows them, since nothing is sorted here. An empty
// list yields two blank rows and the nothing-to-report line.
std::string ExpectedReport(const std::vector<Message>& messages) {
  // Program::Report prints two empty lines before it looks for due events, so they appear even
  // when nothing is due.
  std::vector<std::string> rows = {"", ""};
  for (const Message& m : messages) {
    rows.push_back("");
    // The number brings its own spaces and the sentence adds more, so 0 reads "There are  0  days"
    // with two blanks on each side.
    const std::string number = " " + std::to_string(m.days) + " ";
    rows.push_back(m.days == 1 ? "There is " + number + " day remaining before"
                               : "There are " + number + " days remaining before");
    rows.push_back(m.event_row);
  }
  if (messages.empty()) rows.push_back("I have nothing to report today.");
  std::string text;
  // Newlines go between rows only, as the captured screen text has none after its last row.
  for (size_t i = 0; i < rows.size(); ++i) text += (i ? "\n" : "") + rows[i];
  return text;
}

struct ReportCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  const char* today;
  const char* file;
  std::vector<Message> expected;
};

/// How a case is shown in test listings and failures: its name and its date,
/// instead of the struct's raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name << " on " << c.today; }

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, ShowsExactlyTheDueEvents) {
  const ReportCase& c = GetParam();
  ReminderHarness h(c.today);
  h.SetDataFile(c.file);
  EXPECT_EQ(h.Run(), 0);
  EXPECT_EQ(h.ScreenText(), ExpectedReport(c.expected));
  EXPECT_TRUE(h.tunes.played.empty());
  EXPECT_EQ(h.DataFile(), c.file);  // the report never writes
}

// 2027 is not divisible by 4, 2028 is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTest,
    ::testing::Values(
        ReportCase{"EmptyFile", "06-15-2027", "", {}},
        ReportCase{"NothingDue", "06-15-2027", "1,\"birthday\",\"Ann\"\r\n", {}},
        ReportCase{"YearEndWrap",
                   "12-29-2027",
                   "2,\"birthday\",\"Ann\"\r\n",
                   {{4, "the birthday of Ann"}}},
        ReportCase{
            "LastDayOfYear",
            "12-31-2027",
            "1,\"a\",\"p1\"\r\n2,\"b\",\"p2\"\r\n3,\"c\",\"p3\"\r\n4,\"d\",\"p4\"\r\n"
            "5,\"e\",\"p5\"\r\n6,\"f\",\"p6\"\r\n366,\"today\",\"me\"\r\n",
            {{5, "e p5"}, {4, "d p4"}, {3, "c p3"}, {2, "b p2"}, {1, "a p1"}, {0, "today me"}}},
        ReportCase{"TodayAndTomorrow",
                   "07-04-2027",
                   "186,\"anniversary\",\"Bo and Cy\"\r\n187,\"taxes\",\"the state\"\r\n",
                   {{1, "the taxes for the state"}, {0, "the anniversary of Bo and Cy"}}},
        ReportCase{"WindowEdges",
                   "06-10-2027",  // day 162
                   "168,\"birthday\",\"Six\"\r\n167,\"birthday\",\"Five\"\r\n"
                   "162,\"birthday\",\"Zero\"\r\n161,\"birthday\",\"Past\"\r\n",
                   {{5, "the birthday of Five"}, {0, "the birthday of Zero"}}},
        ReportCase{"ShortFebruaryFrom24th",
                   "02-24-2027",
                   "60,\"birthday\",\"Leap\"\r\n61,\"birthday\",\"March\"\r\n",
                   {{5, "the birthday of March"}}},
        ReportCase{
            "ShortFebruaryFrom28th",
            "02-28-2027",
            "61,\"birthday\",\"One\"\r\n65,\"birthday\",\"Five\"\r\n60,\"birthday\",\"Leap\"\r\n",
            {{5, "the birthday of Five"}, {1, "the birthday of One"}}},
        ReportCase{
            "ShortFebruarySameDayKeepsFileOrder",
            "02-25-2027",
            "61,\"birthday\",\"First\"\r\n62,\"x\",\"Second\"\r\n61,\"birthday\",\"Third\"\r\n",
            {{5, "x Second"}, {4, "the birthday of First"}, {4, "the birthday of Third"}}},
        ReportCase{"LeapYearFebruary",
                   "02-25-2028",
                   "62,\"birthday\",\"Too "
                   "far\"\r\n61,\"birthday\",\"March\"\r\n60,\"birthday\",\"Leap\"\r\n",
                   {{5, "the birthday of March"}, {4, "the birthday of Leap"}}},
        ReportCase{"OnlyFebruary29InShortYear", "02-26-2027", "60,\"birthday\",\"Leap\"\r\n", {}},
        ReportCase{
            "SpecialWordsAreExact",
            "07-04-2027",
            "186,\"Birthday\",\"Ann\"\r\n186,\"birthday party\",\"Bo\"\r\n"
            "186,\"taxes\",\"Cy\"\r\n186,\"\",\"Dee\"\r\n",
            {{0, "Birthday Ann"}, {0, "birthday party Bo"}, {0, "the taxes for Cy"}, {0, " Dee"}}},
        ReportCase{"DayNumbersOutOfRangeAreNeverDue",
                   "12-31-2027",
                   "0,\"zero\",\"x\"\r\n367,\"beyond\",\"y\"\r\n-1,\"minus\",\"z\"\r\n",
                   {}}),
    [](const ::testing::TestParamInfo<ReportCase>& param_info) { return param_info.param.name; });

// A sys_days argument converts implicitly, so callers can pass the result of day arithmetic
// directly.
std::string MonthDay(std::chrono::year_month_day date) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u/%02u", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// Day by day through a short and a leap year, the report agrees with the real
// calendar: an event is due k days ahead when today plus k days falls on it.
TEST(ReportCalendarTest, EveryDayOfTwoYearsAgreesWithTheRealCalendar) {
  using namespace std::chrono;
  std::string file;  // one event on every day of the 366-day year
  // Day numbers in the file count through a leap year whatever the current year is: 60 is 02/29
  // and 61 is 03/01.
  const sys_days first_of_leap_year = year{2028} / January / 1;
  for (int n = 1; n <= 366; ++n) {
    // "x" is no special type, so the report shows these events as "x 03/01".
    file += std::to_string(n) + ",\"x\",\"" + MonthDay(first_of_leap_year + days(n - 1)) + "\"\r\n";
  }
  for (sys_days today = year{2027} / January / 1; today <= year{2028} / December / 31;
       today += days(1)) {
    const year_month_day ymd(today);
    char today_text[16];
    std::snprintf(today_text, sizeof today_text, "%02u-%02u-%04d",
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(ymd.year()));
    std::vector<Message> expected;
    // On 02-24-2027, k = 5 gives 03/01 and 02/29 is never expected, although the file has an event
    // for it. Near December 31 the sum runs into January by itself.
    for (int k = 5; k >= 0; --k) expected.push_back({k, "x " + MonthDay(today + days(k))});

    ReminderHarness h(today_text);
    h.SetDataFile(file);
    ASSERT_EQ(h.Run(), 0);
    // With an event on every day, one missing, extra or misplaced message breaks the match. The
    // assertion stops at the first bad date instead of repeating the failure for hundreds more.
    ASSERT_EQ(h.ScreenText(), ExpectedReport(expected)) << "today " << today_text;
  }
}

TEST(ReportBeepTest, TuneInTheBackgroundThenAKeyAndTheReportStays) {
  ReminderHarness h("07-04-2027");
  // July 4 is day 185 of 2027 but 186 in the file's numbering, which counts February 29.
  h.SetDataFile("186,\"birthday\",\"Ann\"\r\n");
  h.keyboard.Press(ExtendedKey(scan::kDown));  // any key, an extended one too
  EXPECT_EQ(h.Run("b"), 0);
  EXPECT_EQ(h.keyboard.Pending(), 0u);
  // The report ends its last row itself, so the empty line WaitForKey prints first shows up as a
  // blank row. The report is still there because WaitForKey skips clearing once the tune has
  // played.
  EXPECT_EQ(h.ScreenText(),
            ExpectedReport({{0, "the birthday of Ann"}}) + "\n\nPress any key to continue.");
  // Must be an assertion: the lines below index the first tune.
  ASSERT_EQ(h.tunes.played.size(), 1u);
  EXPECT_TRUE(h.tunes.played[0].background);
  EXPECT_EQ(h.tunes.played[0].DurationUs(), 3'375'000);
}

TEST(ReportBeepTest, NothingToReportPlaysTheShortTuneWithoutWaiting) {
  ReminderHarness h("07-04-2027");
  h.SetDataFile("");
  EXPECT_EQ(h.Run("B"), 0);  // no key is scripted: a wait would end the input
  EXPECT_EQ(h.ScreenText(), ExpectedReport({}));
  ASSERT_EQ(h.tunes.played.size(), 1u);
  EXPECT_FALSE(h.tunes.played[0].background);
  EXPECT_EQ(h.tunes.played[0].DurationUs(), 2'062'500);
}

}  // namespace
}  // namespace tolvenar
