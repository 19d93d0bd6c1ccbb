/*
 * These tests feed small iCalendar texts to the reader and compare what comes back: for an event
 * either a record (day number, event text, person text) or a problem in words. Most texts go
 * through Calendar, which wraps and line-ends them, then through ReadCalendar with the fixed
 * moment kNow; OutcomesOf boils the result down to Outcome values that one EXPECT_EQ can compare.
 * Other tests look at what Outcome leaves out: names, dropped characters, unreadable line numbers
 * and UIDs. The reader that works a component at a time is checked against the one that parses the
 * whole text at once. The last test passes hand-made events to the merge, which fills an
 * EventTable and words the report lines.
 */
#include "ical/import.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/base/failure.h"
#include "testing/line_ends.h"

namespace tolvenar::ical {
namespace {

/// The moment of the imports: 2024-05-06, 07:08:09 UTC.
constexpr std::time_t kNow = 1714979289;

/// A calendar around the given VEVENT lines (written with \n, sent with CR LF).
std::string Calendar(std::string_view events) {
  std::string text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n";
  text += events;
  text += "END:VCALENDAR\n";
  return WithCrLf(text);
}

/// What one event of a calendar became.
struct Outcome {
  // Days are numbered as in a leap year, so a date keeps its number in every year: July 4 is 31 +
  // 29 + 31 + 30 + 31 + 30 + 4 = 186 for 1990 and 2000 alike, and December 31, 2023 is 366. It
  // stays 0 for an event that gave no record.
  DayNumber day_number = 0;
  std::string event_text;
  std::string person_text;
  std::string problem;
  // The comparison covers all four fields, so comparing two vectors of outcomes checks number,
  // order and content of the events at once.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this operator through the namespace of Outcome and uses it to print a failed
// comparison. The brackets make an empty text, or a space at either end of one, visible in the
// output.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.day_number << " [" << o.event_text << "] [" << o.person_text << "] " << o.problem;
}

// Reduces a calendar to its outcomes, in the order ReadCalendar gives them. The name, the dropped
// characters and the unreadable lines are lost here, so tests about those call ReadCalendar
// themselves.
std::vector<Outcome> OutcomesOf(std::string_view calendar) {
  std::vector<Outcome> outcomes;
  // The loop refers to a member of a temporary, which keeps the whole returned content alive until
  // the loop ends. The fixed kNow keeps answers that depend on today, such as whether a series has
  // ended, the same on every run.
  for (const CalendarEvent& event : ReadCalendar(calendar, "test.ics", kNow).events) {
    if (event.record) {
      outcomes.push_back(
          {event.record->day_number, event.record->event_text, event.record->person_text, ""});
    } else {
      // Here the day is 0 and both texts are empty, so an expected value needs nothing but the
      // problem's words.
      outcomes.push_back({0, "", "", event.problem});
    }
  }
  return outcomes;
}

// Fourteen events go in and fourteen outcomes are expected, in the same order; the VTODO at the
// end adds none. Lines are unfolded before they are understood: "bir" and " thday" join to
// "birthday", and "19" and " 800704" to 19800704. The first summary, "Ann's birthday", is then
// split into the event "birthday" and the person "Ann".
TEST(ReadCalendarTest, AHandWrittenCalendarGivesOneRecordOrOneProblemPerEvent) {
  const std::string calendar = Calendar(
      // Folded lines, one of them in the middle of the word that counts.
      "BEGIN:VEVENT\nUID:1\nSUMMARY:Ann's bir\n thday\nDTSTART;VALUE=DATE:19\n 800704\n"
      "RRULE:FREQ=YEARLY\nEND:VEVENT\n"
      // A date-time in a named zone (without its VTIMEZONE): the date as written.
      "BEGIN:VEVENT\nUID:2\nSUMMARY:Meeting\nDTSTART;TZID=Europe/"
      "Berlin:20240315T000000\nEND:VEVENT\n"
      // A one-off all-day event: taken as yearly.
      "BEGIN:VEVENT\nUID:3\nSUMMARY:Birthday of Eve\nDTSTART;VALUE=DATE:20231231\nEND:VEVENT\n"
      // A yearly rule that names its own month and day.
      "BEGIN:VEVENT\nUID:4\nSUMMARY:Leap\nDTSTART;VALUE=DATE:20240229\n"
      "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29\nEND:VEVENT\n"
      // A summary with a character that code page 437 lacks.
      "BEGIN:VEVENT\nUID:5\nSUMMARY:\xe2\x98\x83 snow\nDTSTART;VALUE=DATE:20240101\nEND:VEVENT\n"
      // A text the event file cannot hold.
      "BEGIN:VEVENT\nUID:6\nSUMMARY:say \"hi\"\\,\"there\nDTSTART;VALUE=DATE:20240101\nEND:VEVENT\n"
      // Rules that are not one date a year.
      "BEGIN:VEVENT\nUID:7\nSUMMARY:Gym\nDTSTART;VALUE=DATE:20240101\nRRULE:FREQ=WEEKLY\nEND:"
      "VEVENT\n"
      "BEGIN:VEVENT\nUID:8\nSUMMARY:Mothers\nDTSTART;VALUE=DATE:20240512\n"
      "RRULE:FREQ=YEARLY;BYMONTH=5;BYDAY=2SU\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:9\nSUMMARY:Every other\nDTSTART;VALUE=DATE:20240101\n"
      "RRULE:FREQ=YEARLY;INTERVAL=2\nEND:VEVENT\n"
      // One date of a repeating event moved elsewhere.
      "BEGIN:VEVENT\nUID:1\nRECURRENCE-ID;VALUE=DATE:20250704\nSUMMARY:Ann's birthday\n"
      "DTSTART;VALUE=DATE:20250705\nEND:VEVENT\n"
      // No date, no such date, no summary.
      "BEGIN:VEVENT\nUID:10\nSUMMARY:Someday\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:11\nSUMMARY:Never\nDTSTART;VALUE=DATE:20230229\nEND:VEVENT\n"
      // 1700 is no leap year of the Gregorian calendar, which iCalendar uses
      // for every year, as the address books' dates do.
      "BEGIN:VEVENT\nUID:11b\nSUMMARY:Never\nDTSTART;VALUE=DATE:17000229\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:12\nDTSTART;VALUE=DATE:20240101\nEND:VEVENT\n"
      // Other components are not events.
      "BEGIN:VTODO\nUID:13\nSUMMARY:Shop\nDTSTART;VALUE=DATE:20240101\nEND:VTODO\n");

  // Position matters: each entry answers the event at the same place in the text above. The
  // one-off event of December 31, 2023 lies before kNow and is still taken, as day 366, because a
  // single all-day event counts as yearly.
  const std::vector<Outcome> expected = {
      {186, "birthday", "Ann", ""},
      {75, "Meeting", "", ""},
      {366, "birthday", "Eve", ""},
      {60, "Leap", "", ""},
      {1, "snow", "", ""},
      {0, "", "", "it would not read back from TOLVENAR.DAT"},
      {0, "", "", "it repeats other than once a year on its date"},
      {0, "", "", "it repeats other than once a year on its date"},
      {0, "", "", "it repeats other than once a year on its date"},
      {0, "", "", "it changes one date of a repeating event"},
      {0, "", "", "it has no start date"},
      {0, "", "", "its start date 20230229 does not exist"},
      {0, "", "", "its start date 17000229 does not exist"},
      {0, "", "", "it has no summary"},
  };
  EXPECT_EQ(OutcomesOf(calendar), expected);
}

// Looks at both halves of the result for such characters: the stored text, in code page 437 bytes,
// and the list of what was left out, in UTF-8 as the calendar had it. An event whose summary loses
// everything becomes a problem instead of a record with empty text.
TEST(ReadCalendarTest, CharactersThatCodePage437LacksAreDroppedAndNamed) {
  const std::vector<CalendarEvent> events =
      ReadCalendar(
          Calendar("BEGIN:VEVENT\nSUMMARY:Fr\u00e9d\u00e9ric's birthday\n"
                   "DTSTART;VALUE=DATE:20240102\nEND:VEVENT\n"
                   "BEGIN:VEVENT\nSUMMARY:\u263a\nDTSTART;VALUE=DATE:20240103\nEND:VEVENT\n"
                   "BEGIN:VEVENT\nSUMMARY:\U0001F382 Tom's birthday\n"
                   "DTSTART;VALUE=DATE:20240104\nEND:VEVENT\n"
                   "BEGIN:VEVENT\nSUMMARY:\u2603\u2603\nDTSTART;VALUE=DATE:20240105\nEND:VEVENT\n"
                   "BEGIN:VEVENT\nSUMMARY:Snow\x1b[2J \xff\u2603\nDTSTART;VALUE=DATE:20240106\n"
                   "END:VEVENT\n"),
          "test.ics", kNow)
          .events;
  // The checks that must hold before the next line can run are ASSERTs: a missing event or record
  // would otherwise be indexed or dereferenced.
  ASSERT_EQ(events.size(), 5u);
  ASSERT_TRUE(events[0].record);
  EXPECT_EQ(events[0].record->person_text,
            "Fr\x82"
            "d\x82ric");
  EXPECT_TRUE(events[0].dropped.empty());
  ASSERT_TRUE(events[1].record);
  EXPECT_EQ(events[1].record->event_text, "\x01");  // the page's smiley
  ASSERT_TRUE(events[2].record);
  // The space that stood between the cake and "Tom" goes with the dropped character; otherwise the
  // person would be " Tom".
  EXPECT_EQ(events[2].record->event_text, "birthday");
  EXPECT_EQ(events[2].record->person_text, "Tom");
  EXPECT_EQ(events[2].dropped, std::vector<std::string>{"\U0001F382"});
  // The name is for reports, so it keeps the summary's own characters, including those that cannot
  // be stored, and adds the date as month/day.
  EXPECT_EQ(events[3].name, "\"\u2603\u2603\" on 01/05");
  EXPECT_EQ(events[3].problem, "its summary holds no character that code page 437 has");
  ASSERT_TRUE(events[4].record);
  // Only the escape character itself is left out; "[2J" is ordinary text and stays. The space
  // before the two last dropped characters goes as well, so the stored text does not end in one.
  EXPECT_EQ(events[4].record->event_text, "Snow[2J");
  // The dropped characters are listed in the order they stood. The byte ff, which cannot occur in
  // UTF-8, is dropped and listed as a single byte.
  EXPECT_EQ(events[4].dropped, (std::vector<std::string>{"\x1b", "\xff", "\u2603"}));
}

TEST(ReadCalendarTest, ARespellingIsNamedOnlyForTheTextsStored) {
  struct Case {
    std::string summary;
    std::vector<std::string> lines;
  } const cases[] = {
      // The apostrophe goes with the "'s": nothing stored is respelled.
      {"Ann Lee\u2019s Birthday", {}},
      {"\u5F20\u4F1F's birthday",
       {"Wrote \"Zhang Wei\" for \"\u5F20\u4F1F\": the data file cannot hold \u5F20, \u4F1F."}},
      {"Gu\u00F0r\u00FAn\u2019s birthday",
       {"Wrote \"Gudr\u00FAn\" for \"Gu\u00F0r\u00FAn\": the data file cannot hold \u00F0."}},
      // The summary as the event's own words: all of it is stored.
      {"\u00DEorrabl\u00F3t \u2013 Gu\u00F0r\u00FAn",
       {"Wrote \"Thorrabl\u00F3t - Gudr\u00FAn\" for \"\u00DEorrabl\u00F3t \u2013 "
        "Gu\u00F0r\u00FAn\": "
        "the data file cannot hold \u00DE, \u2013, \u00F0."}},
  };
  for (const Case& c : cases) {
    const CalendarContent content =
        ReadCalendar(Calendar("BEGIN:VEVENT\nSUMMARY:" + c.summary +
                              "\nDTSTART;VALUE=DATE:20240102\nRRULE:FREQ=YEARLY\nEND:VEVENT\n"),
                     "test.ics", kNow);
    // A new table for each case, so the event cannot be skipped as one the table holds already,
    // and added has to be 1.
    EventTable table;
    std::vector<std::string> lines;
    EXPECT_EQ(MergeCalendarEvents(table, content.events, &lines).added, 1) << c.summary;
    EXPECT_EQ(lines, c.lines) << c.summary;
  }
}

// The series starts on July 4, 2000, and what counts is whether a date is still to come after
// kNow. UNTIL=20240601 falls before July 4, 2024, so the last date was in 2023; UNTIL=20240704
// includes this year's date and the event is kept. COUNT=3 gives 2000, 2001 and 2002, while
// COUNT=30 runs to 2029.
TEST(ReadCalendarTest, EventsThatNoLongerHappenOrDoNotRepeatYearlyAreSkippedWithTheirReason) {
  // Today is 2024-05-06.
  struct Case {
    std::string lines;  // beside SUMMARY:x and DTSTART;VALUE=DATE:20000704
    // Empty where the event is to become a record.
    std::string problem;
  } const cases[] = {
      {"STATUS:CANCELLED\n", "it is cancelled"},
      {"STATUS:CONFIRMED\n", ""},
      {"RRULE:FREQ=YEARLY;UNTIL=20200101\n", "its yearly series ended in 2019"},
      {"RRULE:FREQ=YEARLY;COUNT=3\n", "its yearly series ended in 2002"},
      {"RRULE:FREQ=YEARLY;UNTIL=20240704\n", ""},  // once more, this July
      {"RRULE:FREQ=YEARLY;UNTIL=20240601\n", "its yearly series ended in 2023"},
      {"RRULE:FREQ=YEARLY;COUNT=30\n", ""},
      {"RRULE:FREQ=HOURLY;INTERVAL=99999999\n", "its repeat rule cannot be read"},
      {"RRULE:FREQ=BOGUS\n", "its repeat rule cannot be read"},
      {"RRULE:FREQ=YEARLY;BYMONTH=99\n", "its repeat rule cannot be read"},
      {"RRULE:\n", "its repeat rule cannot be read"},
      {"RRULE:FREQ=YEARLY;BYDAY=MO,TU\n", "it repeats other than once a year on its date"},
      {"RRULE:FREQ=WEEKLY;BYDAY=MO,TU\n", "it repeats other than once a year on its date"},
      {"RRULE:FREQ=YEARLY;BYMONTH=7\n", ""},
      {"RRULE:FREQ=YEARLY\nRDATE;VALUE=DATE:20000801\n",
       "it repeats other than once a year on its date"},
  };
  for (const Case& c : cases) {
    const std::vector<Outcome> outcomes = OutcomesOf(Calendar(
        "BEGIN:VEVENT\nSUMMARY:x\nDTSTART;VALUE=DATE:20000704\n" + c.lines + "END:VEVENT\n"));
    ASSERT_EQ(outcomes.size(), 1u) << c.lines;
    EXPECT_EQ(outcomes[0].problem, c.problem) << c.lines;
    // An event with neither record nor problem would pass the comparison above, since both words
    // are empty; it would have day 0, so the day number tells the two apart.
    if (c.problem.empty()) {
      EXPECT_EQ(outcomes[0].day_number, 186) << c.lines;
    }
  }
}

// The text is written out with its own CR LF, because it starts with an END that has no BEGIN,
// which Calendar cannot produce. Reading still finds the calendar that begins on the second line.
TEST(ReadCalendarTest, LibicalsReportsStayOffStandardErrorAndUnreadableLinesAreCounted) {
  const std::string text =
      "END:VEVENT\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\ngarbage line\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:x\r\nDTSTART;VALUE=DATE:20000101\r\nRRULE:FREQ=BOGUS\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:y\r\nDTSTART;VALUE=DATE:2000011\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:z\r\nDTSTART;VALUE=DATE:20000103\r\nDTEND:junk\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  testing::internal::CaptureStderr();
  const CalendarContent content = ReadCalendar(text, "test.ics", kNow);
  // This text may or may not make ReadCalendar fail, and both are accepted, since the check is on
  // what reaches standard error. Catching the failure lets the test go on to end the capture.
  try {
    ReadCalendar("END:VCALENDAR\r\n", "test.ics", kNow);
  } catch (const Failure&) {
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(content.events.size(), 3u);
  EXPECT_EQ(content.events[0].problem, "its repeat rule cannot be read");
  EXPECT_EQ(content.events[1].problem, "its start date cannot be read");
  EXPECT_TRUE(content.events[2].record);
  // The garbage line and DTEND; the rule and the date are named by their events.
  EXPECT_EQ(content.unreadable_lines, 2);
  EXPECT_EQ(content.unreadable_line_numbers, (std::vector<size_t>{4, 17}));
}

TEST(ReadCalendarTest, TheFirstLinesThatCannotBeReadAreNamedByNumber) {
  const std::string event = "BEGIN:VEVENT\nSUMMARY:x\nDTSTART;VALUE=DATE:20000101\n";
  struct Case {
    std::string what;
    std::string text;  // LF, sent with CR LF
    int count;
    std::vector<size_t> numbers;
  } const cases[] = {
      {"each kind of line libical cannot read",
       "BEGIN:VCALENDAR\nno property\n" + event +
           "DTEND:junk\nSUMMARY;=x:y\nFOO;BAR\nEND:VEVENT\nEND:VCALENDAR\n",
       4,
       {2, 6, 7, 8}},
      // The same words on other lines ("junk" in a summary) are not taken.
      {"a value that stands in other lines too",
       "BEGIN:VCALENDAR\n" + event + "DESCRIPTION:junk\nDTEND:junk\nEND:VEVENT\nEND:VCALENDAR\n",
       1,
       {6}},
      {"the same bad line twice",
       "BEGIN:VCALENDAR\n" + event + "oops\nSUMMARY:oops\noops\nEND:VEVENT\nEND:VCALENDAR\n",
       2,
       {5, 7}},
      {"a folded line counts where it starts",
       "BEGIN:VCALENDAR\n" + event + "DTEND:ju\n nk\nEND:VEVENT\nEND:VCALENDAR\n",
       1,
       {5}},
      {"a calendar's own line after its events",
       "BEGIN:VCALENDAR\n" + event + "END:VEVENT\nbad line\nEND:VCALENDAR\n",
       1,
       {6}},
      {"the first five of many",
       "BEGIN:VCALENDAR\na\nb\nc\nd\ne\nf\ng\n" + event + "END:VEVENT\nEND:VCALENDAR\n",
       7,
       {2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    const CalendarContent content = ReadCalendar(WithCrLf(c.text), "test.ics", kNow);
    EXPECT_EQ(content.unreadable_lines, c.count) << c.what;
    EXPECT_EQ(content.unreadable_line_numbers, c.numbers) << c.what;
  }
}

// An alarm in plain form is passed over without being parsed; one of a less plain form is left for
// libical to read. The events must come out the same on both ways, with the lines after an alarm,
// and the next event, still in place.
TEST(ReadCalendarTest, AlarmsAreLeftUnreadAndNothingAroundThemIsLost) {
  const auto event = [](std::string_view summary, std::string_view inside) {
    return "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) +
           "\nDTSTART;VALUE=DATE:20000704\nRRULE:FREQ=YEARLY\n" + std::string(inside) +
           "END:VEVENT\n";
  };
  const std::string alarm = "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-P5D\nEND:VALARM\n";
  const Outcome ann{186, "birthday", "Ann", ""};
  const Outcome bob{186, "birthday", "Bob", ""};
  struct Case {
    std::string what;
    std::string events;
    std::vector<Outcome> expected;
    // Tells which way an alarm went. TRIGGER:junk in an alarm that is passed over is not counted,
    // so the case expects 0; the same line in an alarm that holds another component is parsed by
    // libical and counts as 1.
    int unreadable_lines;
  };
  const std::vector<Case> cases = {
      {"two alarms, as the export writes them",
       event("Ann's birthday", alarm + alarm) + event("Bob's birthday", alarm),
       {ann, bob},
       0},
      {"in any letter case, with a broken line (never read)",
       event("Ann's birthday", "begin:valarm\nTRIGGER:junk\nend:valarm\n"),
       {ann},
       0},
      {"an END folded onto two lines: read by libical as it stands",
       event("Ann's birthday", "BEGIN:VALARM\nACTION:DISPLAY\nEND:VAL\n ARM\n") +
           event("Bob's birthday", ""),
       {ann, bob},
       0},
      {"a component inside an alarm: read by libical as it stands",
       event("Ann's birthday",
             "BEGIN:VALARM\nBEGIN:X-NOTE\nEND:X-NOTE\nTRIGGER:junk\nEND:VALARM\n"),
       {ann},
       1},
  };
  for (const Case& c : cases) {
    const CalendarContent content = ReadCalendar(Calendar(c.events), "test.ics", kNow);
    std::vector<Outcome> outcomes;
    for (const CalendarEvent& e : content.events) {
      // These events are all meant to give records, and the problem is printed if one does not.
      // The assertion also guards the dereferences on the next line.
      ASSERT_TRUE(e.record) << c.what << ": " << e.problem;
      outcomes.push_back({e.record->day_number, e.record->event_text, e.record->person_text, ""});
    }
    EXPECT_EQ(outcomes, c.expected) << c.what;
    EXPECT_EQ(content.unreadable_lines, c.unreadable_lines) << c.what;
  }
  // An alarm that never ends does not take the next event's alarm along:
  // libical refuses such a calendar, as it did before.
  EXPECT_THROW(ReadCalendar(Calendar(event("Ann's birthday", "BEGIN:VALARM\nACTION:DISPLAY\n") +
                                     event("Bob's birthday", alarm)),
                            "test.ics", kNow),
               UnreadableCalendar);
}

// Each text is read twice, in parts and at once, and both results must equal the expected outcomes
// as well as each other's line numbers. A change to the splitting into components that loses,
// repeats or renumbers a line shows up here as a difference.
TEST(ReadCalendarTest, OneComponentAtATimeReadsAsTheWholeTextAtOnce) {
  const auto event = [](std::string_view summary, std::string_view more = "") {
    return "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nDTSTART;VALUE=DATE:20000704\n" +
           std::string(more) + "END:VEVENT\n";
  };
  std::string many_unread;
  // Of the numbers 0 to 999, 334 are divisible by 3, so the text has 334 empty X-A lines. The
  // first case uses it twice, once inside an event and once between events, which gives its 668
  // unreadable lines.
  for (int i = 0; i < 1000; ++i) many_unread += i % 3 == 0 ? "X-A:\n" : "X-B:b\n";
  std::string many_summaries;
  // Each empty SUMMARY counts as an unreadable line, hence 40 for the case, and none of them takes
  // the place of the summary that has a text.
  for (int i = 0; i < 40; ++i) many_summaries += "SUMMARY:\n";
  struct Case {
    std::string what;
    std::string text;
    std::vector<Outcome> expected;
    int unreadable_lines;
  };
  const Outcome ann{186, "Ann", "", ""};
  // The order matters: the checks after the loop pick cases 0 and 4 by index, so a case put in
  // before those moves them.
  const std::vector<Case> cases = {
      {"a thousand lines never read, a third of them empty",
       Calendar(event("Ann", many_unread) + many_unread + event("Ann's birthday")),
       {ann, {186, "birthday", "Ann", ""}},
       668},
      {"lines it cannot read, in the calendar, an event, a zone and a component in an event",
       Calendar("garbage\nBEGIN:VTIMEZONE\nTZID:X\nbroken\nBEGIN:STANDARD\nTZOFFSETTO:junk\n"
                "END:STANDARD\nEND:VTIMEZONE\n" +
                event("Ann", "DTEND:junk\nBEGIN:X-NOTE\nnothing\nEND:X-NOTE\nRRULE:FREQ=BOGUS\n")),
       {{0, "", "", "its repeat rule cannot be read"}},
       4},
      {"forty empty summaries before the one of its own",
       Calendar(event("Ann", many_summaries)),
       {ann},
       40},
      {"in any letter case, folded, with a time in a zone and a cancelled one",
       WithCrLf("begin:vcalendar\nversion:2.0\nbegin:vevent\nsummary:A\n nn\n"
                "dtstart;tzid=Europe/Berlin:20000704T120000\nend:vevent\n"
                "BEGIN:VEVENT\nSUMMARY:Bob\nDTSTART:20000704\nSTATUS:CANCELLED\nEND:VEVENT\n"
                "end:vcalendar\n"),
       {ann, {0, "", "", "it is cancelled"}},
       0},
      {"two calendars one after the other, with UIDs",
       Calendar(event("Ann", "UID:\nUID:a\\,1\n")) +
           Calendar(event("Bob", "DTEND:junk\nUID:b\n") + event("Eve")),
       {ann, {186, "Bob", "", ""}, {186, "Eve", "", ""}},
       2},
      {"a name folded, and one with white space after it, as libical reads them",
       Calendar("BEGIN:VEVENT\nSUMM\n ARY:Ann\nDTSTART;VALUE=DATE:20000704\nEND:VEVENT\n"
                "BEGIN:VEVENT\nSUMMARY\v :Bob\nDTSTART\t;VALUE=DATE:20000704\nEND:VEVENT\n"),
       {ann, {186, "Bob", "", ""}},
       0},
      {"a line libical cannot read that names the start date in its report",
       Calendar("BEGIN:VEVENT\nSUMMARY:Ann\nDTSTART property\nEND:VEVENT\n"),
       {{0, "", "", "its start date cannot be read"}},
       0},
      // Texts of other shapes: libical reads them whole.
      {"lines around the calendar", "junk\r\n" + Calendar(event("Ann")) + "\r\n", {ann}, 0},
      {"an END of another component", Calendar(event("Ann", "END:VALARM\n")), {ann}, 0},
      {"a BEGIN folded", Calendar(event("Ann", "BEGIN:X-\n NOTE\nEND:X-NOTE\n")), {ann}, 0},
  };
  for (const Case& c : cases) {
    const CalendarContent in_parts = ReadCalendar(c.text, "test.ics", kNow);
    // The reference: the same text parsed as a whole, with the same file name and moment, so a
    // difference can come only from reading in parts.
    const CalendarContent at_once = ReadCalendarAtOnce(c.text, "test.ics", kNow);
    std::vector<Outcome> outcomes, reference;
    for (const CalendarEvent& e : in_parts.events) {
      outcomes.push_back(
          e.record ? Outcome{e.record->day_number, e.record->event_text, e.record->person_text, ""}
                   : Outcome{0, "", "", e.problem});
    }
    for (const CalendarEvent& e : at_once.events) {
      reference.push_back(
          e.record ? Outcome{e.record->day_number, e.record->event_text, e.record->person_text, ""}
                   : Outcome{0, "", "", e.problem});
    }
    EXPECT_EQ(outcomes, c.expected) << c.what;
    EXPECT_EQ(reference, c.expected) << c.what;
    EXPECT_EQ(in_parts.unreadable_lines, c.unreadable_lines) << c.what;
    EXPECT_EQ(at_once.unreadable_lines, c.unreadable_lines) << c.what;
    EXPECT_EQ(in_parts.unreadable_line_numbers, at_once.unreadable_line_numbers) << c.what;
    // What a sync compares: the product identifier and the UIDs.
    const CalendarIdentifiers ids = ReadCalendarIdentifiers(c.text);
    // The same question with false as the second argument serves as the reference for the
    // identifiers, as ReadCalendarAtOnce does for the events.
    const CalendarIdentifiers reference_ids = ReadCalendarIdentifiers(c.text, false);
    EXPECT_EQ(ids.one_calendar, reference_ids.one_calendar) << c.what;
    EXPECT_EQ(ids.product_id, reference_ids.product_id) << c.what;
    EXPECT_EQ(ids.uids, reference_ids.uids) << c.what;
    EXPECT_EQ(ids.nested_uids, reference_ids.nested_uids) << c.what;
    // There is one entry in uids for each event, also for an event without a UID, so the two lists
    // can be matched by position.
    EXPECT_EQ(ids.uids.size(), in_parts.events.size()) << c.what;
  }
  // Case 4 is the two calendars in a row. The empty "UID:" line is passed over in favour of the
  // next, whose "a\,1" is unescaped to "a,1"; the event of Eve has no UID and gives an empty
  // string.
  EXPECT_EQ(ReadCalendarIdentifiers(cases[4].text).uids,
            (std::vector<std::string>{"a,1", "b", ""}));
  EXPECT_EQ(ReadCalendarIdentifiers(cases[0].text).product_id, "-//test//EN");

  // Events without a calendar around them, a zone before them, are read a
  // component at a time too: the same events, counts and line numbers, and
  // thousands of lines never read in one of them cost no more than in a
  // calendar.
  std::string bare_unread;
  for (int i = 0; i < 20000; ++i) bare_unread += "X-B:b\n";
  const std::string bare = WithCrLf("BEGIN:VTIMEZONE\nTZID:X\nbroken\nEND:VTIMEZONE\n" +
                                    event("Ann", bare_unread + "junk\n") + event("Bob"));
  const CalendarContent in_parts = ReadCalendar(bare, "test.ics", kNow);
  const CalendarContent at_once = ReadCalendarAtOnce(bare, "test.ics", kNow);
  ASSERT_EQ(in_parts.events.size(), 2u);
  ASSERT_EQ(at_once.events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Both records must exist before the loop compares them, as an event with a problem has none
    // to dereference.
    ASSERT_TRUE(in_parts.events[i].record && at_once.events[i].record);
    EXPECT_EQ(in_parts.events[i].record->person_text, at_once.events[i].record->person_text);
    EXPECT_EQ(in_parts.events[i].record->event_text, at_once.events[i].record->event_text);
  }
  EXPECT_EQ(in_parts.events[1].record->event_text, "Bob");
  EXPECT_EQ(in_parts.unreadable_lines, 2);
  EXPECT_EQ(at_once.unreadable_lines, 2);
  EXPECT_EQ(in_parts.unreadable_line_numbers, (std::vector<size_t>{3, 20008}));
  EXPECT_EQ(at_once.unreadable_line_numbers, in_parts.unreadable_line_numbers);
}

// The time ends in Z, so it names a moment, and its date depends on the zone of the machine. 23:00
// UTC on March 14 is already midday on March 15 in Auckland, which gives day 75 there and 74 in
// UTC. The test has to change TZ for the whole process, and puts it back before it checks
// anything.
TEST(ReadCalendarTest, AUtcTimeFallsOnTheLocalDateOfItsMoment) {
  const char* old_tz = std::getenv("TZ");
  // A copy is needed because setenv may make the pointer from getenv invalid. The optional keeps a
  // variable that was not set apart from one that was set to an empty string.
  const std::optional<std::string> saved =
      old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  const std::string calendar =
      Calendar("BEGIN:VEVENT\nSUMMARY:Call\nDTSTART:20240314T230000Z\nEND:VEVENT\n");
  setenv("TZ", "Pacific/Auckland", 1);  // 12 or 13 hours ahead
  // The C library takes over a changed TZ when tzset is called; not all of its time functions do
  // that by themselves.
  tzset();
  const std::vector<Outcome> auckland = OutcomesOf(calendar);
  setenv("TZ", "UTC", 1);
  tzset();
  const std::vector<Outcome> utc = OutcomesOf(calendar);
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Without this last call the library could go on using UTC for the tests that follow, although
  // the variable is restored.
  tzset();
  EXPECT_EQ(auckland, (std::vector<Outcome>{{75, "Call", "", ""}}));  // March 15
  EXPECT_EQ(utc, (std::vector<Outcome>{{74, "Call", "", ""}}));       // March 14
}

// The record line holds the event text and the person text with a slash between them and spaces as
// %20, so "the%20birthday/of%20Ann" comes back as "the birthday" and "of Ann". In the second event
// the summary was edited to "Dinner with Ann", which "birthday/Ann" no longer says, so the record
// line is ignored and the summary is read for itself.
TEST(ReadCalendarTest, TheExportsOwnTextsWinOnlyWhileTheSummaryStillSaysThem) {
  const std::string exported =
      "BEGIN:VEVENT\nSUMMARY:the birthday of Ann\nDTSTART;VALUE=DATE:20000704\n"
      "X-TOLVENAR-RECORD:the%20birthday/of%20Ann\nEND:VEVENT\n";
  const std::string changed =
      "BEGIN:VEVENT\nSUMMARY:Dinner with Ann\nDTSTART;VALUE=DATE:20000704\n"
      "X-TOLVENAR-RECORD:birthday/Ann\nEND:VEVENT\n";
  EXPECT_EQ(OutcomesOf(Calendar(exported + changed)),
            (std::vector<Outcome>{{186, "the birthday", "of Ann", ""},
                                  {186, "Dinner with Ann", "", ""}}));
}

/// The text count times over.
std::string Repeated(std::string_view text, int count) {
  // The constructor std::string(n, c) repeats a single byte, which is not enough for U+FDFA, three
  // bytes long in UTF-8.
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Single events with the same summary in different years are taken as one feed: on the same date
// they join into one yearly event, on moving dates into one problem, which stands where the first
// of them stood. Two in the same year stay apart, and so does a one-off beside a series.
TEST(ReadCalendarTest, FeedsAndBirthdayCalendarsOfOtherPrograms) {
  /// A VEVENT of a summary on an all-day date, with more lines.
  const auto event = [](std::string summary, std::string date, std::string more = "") {
    return "BEGIN:VEVENT\nSUMMARY:" + summary + "\nDTSTART;VALUE=DATE:" + date + "\n" + more +
           "END:VEVENT\n";
  };
  struct Case {
    std::string what;
    std::string events;
    // Two groups rest on arithmetic. BYMONTHDAY=-1 in February is one date a year if the series
    // starts on February 29, but from February 28, 2001 it would move to the 29th in leap years,
    // so it is refused. For the bound of 500, 200 times U+FDFA respells to 200 * 18 = 3600
    // characters and is refused, while 27 times gives 486 and fits.
    std::vector<Outcome> expected;
  } const cases[] = {
      {"a feed's day that moves: one line for all its years",
       event("Good Friday", "20240329") + event("Christmas", "20241225") +
           event("Good Friday", "20250418") + event("Good Friday", "20260403"),
       {{0, "", "", "it falls on different days in different years"}, {360, "Christmas", "", ""}}},
      {"a feed's day that stays: one yearly event",
       event("Christmas", "20241225") + event("Christmas", "20251225") +
           event("Christmas", "20261225"),
       {{360, "Christmas", "", ""}}},
      {"the same summary twice in one year: events of their own",
       event("Dentist", "20240105") + event("Dentist", "20240705"),
       {{5, "Dentist", "", ""}, {187, "Dentist", "", ""}}},
      {"a yearly series beside a one-off of the same summary",
       event("Fair", "20240601", "RRULE:FREQ=YEARLY\n") + event("Fair", "20250702"),
       {{153, "Fair", "", ""}, {184, "Fair", "", ""}}},
      {"a yearly day of another calendar",
       event("Chinese New Year", "20240210", "RRULE:RSCALE=CHINESE;FREQ=YEARLY\n") +
           event("Ours", "20240210", "RRULE:RSCALE=GREGORIAN;FREQ=YEARLY\n"),
       {{0, "", "", "its yearly day is one of another calendar (CHINESE)"}, {41, "Ours", "", ""}}},
      {"the last day of February from February 29",
       event("Leap", "20000229", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\n") +
           event("End", "20000131", "RRULE:FREQ=YEARLY;BYMONTHDAY=-1;BYMONTH=1\n") +
           event("Last", "20010228", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\n"),
       {{60, "Leap", "", ""},
        {31, "End", "", ""},
        {0, "", "", "it repeats other than once a year on its date"}}},
      {"a birthday calendar of an address book server",
       event("\U0001F382 Leon Green (2000)", "20000101",
             "RRULE:FREQ=YEARLY\nX-NEXTCLOUD-BC-FIELD-TYPE:BDAY\nX-NEXTCLOUD-BC-YEAR:2000\n") +
           event("\U0001F48D Ann & Bob (2010)", "20100602",
                 "RRULE:FREQ=YEARLY\nX-NEXTCLOUD-BC-FIELD-TYPE:ANNIVERSARY\n") +
           event("\U0001F382 Ann Lee", "19700229",
                 "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\n"
                 "X-NEXTCLOUD-BC-FIELD-TYPE:BDAY\nX-NEXTCLOUD-BC-UNKNOWN-YEAR:1\n"),
       {{1, "birthday", "Leon Green", ""},
        {154, "anniversary", "Ann & Bob", ""},
        {0, "", "", "its start date 19700229 does not exist"}}},
      {"a year in brackets in a calendar of its own",
       event("Dummy's Birthday (1965)", "19650704", "RRULE:FREQ=YEARLY\n") +
           event("Birthday of Ann Lee (1970)", "19700602", "RRULE:FREQ=YEARLY\n"),
       {{186, "birthday", "Dummy", ""}, {154, "birthday", "Ann Lee", ""}}},
      {"a summary past the bound",
       event(std::string(501, 'x'), "20240101") + event(std::string(500, 'y'), "20240102"),
       {{0, "", "", "its summary is longer than 500 characters"},
        {2, std::string(500, 'y'), "", ""}}},
      // U+FDFA respells as 18 letters: the bound holds for what is stored.
      {"a summary within the bound that respells past it",
       event(Repeated("\uFDFA", 200), "20240101") + event(Repeated("\uFDFA", 27), "20240102"),
       {{0, "", "", "its summary spelled for code page 437 is longer than 500 characters"},
        {2, RespellForCp437(Repeated("\uFDFA", 27)).text, "", ""}}},
      // The export's own record comes back whole, whatever its length; a
      // record that no longer gives the summary does not.
      {"the export's own record past the bound",
       event("the birthday of " + std::string(600, 'a'), "20240101",
             "X-TOLVENAR-RECORD:birthday/" + std::string(600, 'a') + "\n") +
           event("the birthday of " + std::string(600, 'b'), "20240102",
                 "X-TOLVENAR-RECORD:birthday/" + std::string(600, 'c') + "\n"),
       {{1, "birthday", std::string(600, 'a'), ""},
        {0, "", "", "its summary is longer than 500 characters"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(OutcomesOf(Calendar(c.events)), c.expected) << c.what;

  // An 8 MB summary folded as writers fold: skipped, and named short.
  std::string folded = "SUMMARY:";
  // 8388608 / 74 gives 113359 pieces, so the summary has 8388566 characters once unfolded. Each
  // line as written stays below 80 bytes, so the bound on the length of a line does not stop this
  // text, and the bound on the summary has to.
  for (int i = 0; i < 8 * 1024 * 1024 / 74; ++i) folded += std::string(74, 'x') + "\r\n ";
  const CalendarContent content =
      ReadCalendar("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n" + folded +
                       "\r\nDTSTART;VALUE=DATE:20240101\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                   "big.ics", kNow);
  ASSERT_EQ(content.events.size(), 1u);
  // The name is cut to 60 characters and three dots, which keeps a report line short however long
  // the summary is.
  EXPECT_EQ(content.events[0].name, "\"" + std::string(60, 'x') + "...\"");
  EXPECT_EQ(content.events[0].problem, "its summary is longer than 500 characters");
}

// ReadCalendar joins such events within one text, but here each text holds one event, so nothing
// is joined until the collected list is passed to JoinYearlyOneOffs. It changes the list in place:
// four events become two, in the order in which their summaries first came.
TEST(JoinYearlyOneOffsTest, AFeedSpreadOverFilesIsJoinedAsInOne) {
  // One file per event, as a folder of a sync holds them.
  std::vector<CalendarEvent> events;
  for (const char* event : {"SUMMARY:Good Friday\nDTSTART;VALUE=DATE:20240329\n",
                            "SUMMARY:Boxing Day\nDTSTART;VALUE=DATE:20241226\n",
                            "SUMMARY:Good Friday\nDTSTART;VALUE=DATE:20250418\n",
                            "SUMMARY:Boxing Day\nDTSTART;VALUE=DATE:20251226\n"}) {
    for (CalendarEvent& read :
         ReadCalendar(Calendar("BEGIN:VEVENT\n" + std::string(event) + "END:VEVENT\n"), "f.ics",
                      kNow)
             .events) {
      events.push_back(std::move(read));
    }
  }
  JoinYearlyOneOffs(events);
  ASSERT_EQ(events.size(), 2u);
  // The name has no date, unlike that of a single event, because the joined event stands for
  // several dates.
  EXPECT_EQ(events[0].name, "\"Good Friday\"");
  EXPECT_EQ(events[0].problem, "it falls on different days in different years");
  ASSERT_TRUE(events[1].record);
  EXPECT_EQ(events[1].record->day_number, 361);
  // Joined once, the rule changes nothing more.
  JoinYearlyOneOffs(events);
  EXPECT_EQ(events.size(), 2u);
}

// Checks both sides of the bound. The text of line is kMaxCalendarLine + 8 characters long, as
// "SUMMARY:" comes on top; cut to exactly kMaxCalendarLine it is read, and whole it is refused.
// Only the number of events is compared for the first, since its summary is itself past the 500
// characters.
TEST(ReadCalendarTest, ALineLongerThanTheBoundIsRefusedBeforeParsing) {
  const std::string line = "SUMMARY:" + std::string(kMaxCalendarLine, 'x');
  const std::string calendar = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20240101\n";
  EXPECT_EQ(
      OutcomesOf(calendar + line.substr(0, kMaxCalendarLine) + "\nEND:VEVENT\nEND:VCALENDAR\n")
          .size(),
      1u);
  try {
    ReadCalendar(calendar + line + "\nEND:VEVENT\nEND:VCALENDAR\n", "long.ics", kNow);
    // Reached only if the call above returned instead of throwing.
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "long.ics cannot be read: it has a line longer than 1 MiB");
  }
}

// The same calendar has to give the same outcome in each encoding, so a single expected value
// serves for UTF-8 with a mark and for the four UTF-16 forms.
TEST(ReadCalendarTest, Utf16AndAByteOrderMarkAreRead) {
  const std::string calendar = Calendar(
      "BEGIN:VEVENT\nSUMMARY:Ren\u00e9e's birthday\nDTSTART;VALUE=DATE:20240704\nEND:VEVENT\n");
  const std::vector<Outcome> expected{{186, "birthday",
                                       "Ren\x82"
                                       "e",
                                       ""}};
  EXPECT_EQ(OutcomesOf("\xEF\xBB\xBF" + calendar), expected);
  // With its byte order mark, and without one (told by its zero bytes).
  for (const auto& [charset, mark] : {std::pair{"UTF-16LE", "\xFF\xFE"},
                                      {"UTF-16BE", "\xFE\xFF"},
                                      {"UTF-16LE", ""},
                                      {"UTF-16BE", ""}}) {
    iconv_t to = iconv_open(charset, "UTF-8");
    // On failure iconv_open returns -1 cast to its handle type, not null.
    ASSERT_NE(to, reinterpret_cast<iconv_t>(-1));
    std::string in = calendar;
    std::string out(in.size() * 2, '\0');
    // iconv moves these pointers forward and lowers the two counts as it converts, so out_left
    // afterwards tells how much of the buffer was not filled.
    char* in_at = in.data();
    char* out_at = out.data();
    size_t in_left = in.size(), out_left = out.size();
    ASSERT_NE(iconv(to, &in_at, &in_left, &out_at, &out_left), static_cast<size_t>(-1));
    iconv_close(to);
    out.resize(out.size() - out_left);
    EXPECT_EQ(OutcomesOf(mark + out), expected) << charset << (*mark ? " with its mark" : "");
  }
}

TEST(ReadCalendarTest, VeventsWithoutACalendarAroundThemAreACalendarOfEach) {
  // As some programs keep their events: a file of VEVENTs, a VTIMEZONE
  // before them at most, and no VCALENDAR.
  struct Case {
    std::string what;
    std::string text;  // LF, sent with CR LF
    // A time in a named zone is taken on its date as written, also when the zone is not given in
    // the file: April 9 is 31 + 29 + 31 + 9 = 100 with and without the VTIMEZONE.
    std::vector<Outcome> expected;
  } const cases[] = {
      {"one yearly event",
       "BEGIN:VEVENT\nSUMMARY:Ann's birthday\nDTSTART;VALUE=DATE:19900704\nRRULE:FREQ=YEARLY\n"
       "DTSTAMP;VALUE=DATE-TIME:20140401T234817Z\nUID:V042MJ8B3SJ\nEND:VEVENT\n",
       {{186, "birthday", "Ann", ""}}},
      {"a timed event in a zone the file does not give",
       "BEGIN:VEVENT\nSUMMARY:An Event\nDTSTART;TZID=Europe/Berlin:20140409T093000\n"
       "DTEND;TZID=Europe/Berlin:20140409T103000\nDTSTAMP:20140401T234817Z\nUID:x\nEND:VEVENT\n",
       {{100, "An Event", "", ""}}},
      {"two events, one of them daily",
       "BEGIN:VEVENT\nSUMMARY:Another Event\nDTSTART;VALUE=DATE:20140409\n"
       "DTEND;VALUE=DATE:20140410\nRRULE:FREQ=DAILY;COUNT=10\nUID:a\nEND:VEVENT\n"
       "BEGIN:VEVENT\nSUMMARY:Birthday of Bob\nDTSTART;VALUE=DATE:20140102\nUID:b\nEND:VEVENT\n",
       {{0, "", "", "it repeats other than once a year on its date"}, {2, "birthday", "Bob", ""}}},
      {"a zone before the event",
       "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
       "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n"
       "BEGIN:VEVENT\nSUMMARY:Dentist\nDTSTART;TZID=Europe/Berlin:20140409T093000\nEND:VEVENT\n",
       {{100, "Dentist", "", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(OutcomesOf(WithCrLf(c.text)), c.expected) << c.what;
}

// Covers an empty text, plain words, a line of comma-separated fields and a component that is no
// event. A VTODO standing alone is not enough to count as a calendar, though a VEVENT standing
// alone is.
TEST(ReadCalendarTest, TextWithoutACalendarFails) {
  for (const char* text : {"", "hello\r\n", "186,\"birthday\",\"Ann\"\r\n",
                           "BEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\n"}) {
    try {
      ReadCalendar(text, "x.ics", kNow);
      ADD_FAILURE() << "no failure for: " << text;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "x.ics holds no iCalendar calendar");
    }
  }
}

// The table starts with room for three, so that one run shows all the ways an event can go: added,
// added with characters left out, skipped for its problem, skipped as a duplicate, and skipped
// because the table is full.
TEST(MergeCalendarEventsTest, NewRecordsAreAppendedUntilTheTableIsFull) {
  EventTable table;
  table.count = kMaxEvents - 3;
  // The table counts from 1, and its last record is table[count]. The filler text "x" matches none
  // of the events below; records 1 and 2 are then overwritten with the two that are to be found as
  // duplicates.
  for (int i = 1; i <= table.count; ++i)
    table[i] = {static_cast<DayNumber>(i % 366 + 1), "", "x", ""};
  table[1] = {186, "", "birthday", "Ann"};
  table[2] = {105, "", "taxes", "me"};

  // The default person "P" matters for the duplicates: the record "one" with "P" reads "one P" in
  // the report, so the later event with the text "one P" and no person counts as the same.
  const auto event = [](std::string name, DayNumber day, std::string text,
                        std::string person = "P") {
    return CalendarEvent{
        std::move(name), EventRecord{day, "", std::move(text), std::move(person)}, "", {}};
  };
  std::vector<CalendarEvent> events = {
      {"\"bad\"", std::nullopt, "it has no start date", {}},
      event("\"Ann\" on 07/04", 186, "birthday", "Ann"),  // in the file
      // The same words in the report as a record of the file: the same event.
      event("\"the taxes for me\" on 04/14", 105, "the taxes for me", ""),
      event("\"one\" on 01/01", 1, "one"),
      event("\"one again\" on 01/01", 1, "one P", ""),  // added just before
      // Each character that is left out named once, however often it stood.
      {"\"\U0001F382 two\" on 01/02",
       EventRecord{2, "", "two", ""},
       "",
       {"\U0001F382", "\u2603", "\U0001F382", "\u2603", "\U0001F382"}},
      event("\"three\" on 01/03", 3, "three"),
      {"\"\x1b]0;four\x07\xc2\x9b\" on 01/04", EventRecord{4, "", "four", ""}, "", {"\x07"}},
  };
  std::vector<std::string> lines;
  const ImportCounts counts = MergeCalendarEvents(table, events, &lines);
  EXPECT_EQ(counts.added, 3);
  // The five are the event with a problem, the two the table held from the start, the repeat of
  // one added in this run, and the one that found the table full. With the three added, that
  // accounts for all eight events.
  EXPECT_EQ(counts.skipped, 5);
  EXPECT_EQ(table.count, kMaxEvents);
  EXPECT_EQ(table[kMaxEvents - 2].event_text, "one");
  EXPECT_EQ(table[kMaxEvents - 1].event_text, "two");
  EXPECT_EQ(table[kMaxEvents].event_text, "three");
  // An event added without loss gets no line, so "one" and "three" are absent and six lines
  // remain. The five dropped characters of "two" are named as two, in the order they first came.
  // "four" lost a character too, but it was not stored, so its line gives only the reason for
  // skipping it.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Skipped \"bad\": it has no start date.",
                "Skipped \"Ann\" on 07/04: TOLVENAR.DAT holds it already.",
                "Skipped \"the taxes for me\" on 04/14: TOLVENAR.DAT holds it already.",
                "Skipped \"one again\" on 01/01: TOLVENAR.DAT holds it already.",
                "Added \"\U0001F382 two\" on 01/02 without \"\U0001F382\", \"\u2603\", which "
                "code page 437 lacks.",
                // Control characters stay in the line: the printing makes it safe.
                "Skipped \"\x1b]0;four\x07\xc2\x9b\" on 01/04: TOLVENAR.DAT is full (400 events).",
            }));
}

}  // namespace
}  // namespace tolvenar::ical
