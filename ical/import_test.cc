#include "ical/import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"

namespace tolvenar::ical {
namespace {

/// A calendar around the given VEVENT lines (written with \n, sent with CR LF).
std::string Calendar(std::string_view events) {
  std::string text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n";
  text += events;
  text += "END:VCALENDAR\n";
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

/// What one event of a calendar became.
struct Outcome {
  DayNumber day_number = 0;
  std::string event_text;
  std::string person_text;
  std::string problem;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.day_number << " [" << o.event_text << "] [" << o.person_text << "] " << o.problem;
}

std::vector<Outcome> OutcomesOf(std::string_view calendar) {
  std::vector<Outcome> outcomes;
  for (const CalendarEvent& event : ReadCalendar(calendar, "test.ics")) {
    if (event.record) {
      outcomes.push_back(
          {event.record->day_number, event.record->event_text, event.record->person_text, ""});
    } else {
      outcomes.push_back({0, "", "", event.problem});
    }
  }
  return outcomes;
}

TEST(FieldsFromSummaryTest, BirthdaysAndAnniversariesNameTheirPerson) {
  struct Case {
    std::string summary;
    SummaryFields expected;
  } const cases[] = {
      {"Ann's birthday", {"birthday", "Ann"}},
      {"Birthday of Ann", {"birthday", "Ann"}},
      {"the birthday of Ann", {"birthday", "Ann"}},
      {"BIRTHDAY: Ann Lee!", {"birthday", "Ann Lee"}},
      {"Ann\u2019s Birthday", {"birthday", "Ann"}},
      {"\u201cAnn\u201d \u2013 birthday", {"birthday", "Ann"}},
      {"(O'Brien's) birthday", {"birthday", "O'Brien"}},
      {"Olof's anniversary", {"anniversary", "Olof"}},
      {"Anniversary of Bob & Eve", {"anniversary", "Bob Eve"}},
      {"Birthday: of Mary, Queen of Scots", {"birthday", "Mary Queen of Scots"}},
      {"Of Ann, the birthday", {"birthday", "Of Ann"}},
      {"Birthday", {"birthday", ""}},
      // Only the first of the two words is the event.
      {"Anniversary of Ann's birthday", {"anniversary", "Ann birthday"}},
      // Anything else is the event's own text, trimmed, with no person.
      {"  Dentist at 10  ", {"Dentist at 10", ""}},
      {"the taxes for Bob", {"the taxes for Bob", ""}},
      {"Birth day of Ann", {"Birth day of Ann", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsFromSummary(c.summary), c.expected) << c.summary;
  }
}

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
      // A summary that code page 437 cannot hold.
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
      "BEGIN:VEVENT\nUID:12\nDTSTART;VALUE=DATE:20240101\nEND:VEVENT\n"
      // Other components are not events.
      "BEGIN:VTODO\nUID:13\nSUMMARY:Shop\nDTSTART;VALUE=DATE:20240101\nEND:VTODO\n");

  const std::vector<Outcome> expected = {
      {186, "birthday", "Ann", ""},
      {75, "Meeting", "", ""},
      {366, "birthday", "Eve", ""},
      {60, "Leap", "", ""},
      {0, "", "", "its text holds characters that code page 437 lacks"},
      {0, "", "", "it would not read back from TOLVENAR.DAT"},
      {0, "", "", "it repeats other than once a year on its date"},
      {0, "", "", "it repeats other than once a year on its date"},
      {0, "", "", "it repeats other than once a year on its date"},
      {0, "", "", "it changes one date of a repeating event"},
      {0, "", "", "it has no start date"},
      {0, "", "", "its start date 20230229 does not exist"},
      {0, "", "", "it has no summary"},
  };
  EXPECT_EQ(OutcomesOf(calendar), expected);
}

TEST(ReadCalendarTest, TextsAreStoredInCodePage437AndEventsNamedByTheirSummaryAndDate) {
  const std::vector<CalendarEvent> events = ReadCalendar(
      Calendar("BEGIN:VEVENT\nSUMMARY:Fr\u00e9d\u00e9ric's birthday "
               "\u2550\nDTSTART;VALUE=DATE:20240102\nEND:VEVENT\n"
               "BEGIN:VEVENT\nSUMMARY:\u263a\nDTSTART;VALUE=DATE:20240103\nEND:VEVENT\n"
               "BEGIN:VEVENT\nSUMMARY:Snow \u2603\nDTSTART;VALUE=DATE:20240104\nEND:VEVENT\n"),
      "test.ics");
  ASSERT_EQ(events.size(), 3u);
  ASSERT_TRUE(events[0].record);
  EXPECT_EQ(events[0].record->person_text,
            "Fr\x82"
            "d\x82ric \xcd");
  ASSERT_TRUE(events[1].record);
  EXPECT_EQ(events[1].record->event_text, "\x01");  // the page's smiley
  EXPECT_EQ(events[2].name, "\"Snow \u2603\" on 01/04");
  EXPECT_FALSE(events[2].record);
}

TEST(ReadCalendarTest, AUtcTimeFallsOnTheLocalDateOfItsMoment) {
  const char* old_tz = std::getenv("TZ");
  const std::optional<std::string> saved =
      old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  const std::string calendar =
      Calendar("BEGIN:VEVENT\nSUMMARY:Call\nDTSTART:20240314T230000Z\nEND:VEVENT\n");
  setenv("TZ", "Pacific/Auckland", 1);  // 12 or 13 hours ahead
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
  tzset();
  EXPECT_EQ(auckland, (std::vector<Outcome>{{75, "Call", "", ""}}));  // March 15
  EXPECT_EQ(utc, (std::vector<Outcome>{{74, "Call", "", ""}}));       // March 14
}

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

TEST(ReadCalendarTest, TextWithoutACalendarFails) {
  for (const char* text : {"", "hello\r\n", "186,\"birthday\",\"Ann\"\r\n",
                           "BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n"}) {
    try {
      ReadCalendar(text, "x.ics");
      ADD_FAILURE() << "no failure for: " << text;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "x.ics holds no iCalendar calendar");
    }
  }
}

TEST(MergeCalendarEventsTest, NewRecordsAreAppendedUntilTheTableIsFull) {
  EventTable table;
  table.count = kMaxEvents - 2;
  for (int i = 1; i <= table.count; ++i)
    table[i] = {static_cast<DayNumber>(i % 366 + 1), "", "x", ""};
  table[1] = {186, "", "birthday", "Ann"};

  const auto event = [](std::string name, DayNumber day, std::string text) {
    return CalendarEvent{std::move(name), EventRecord{day, "", std::move(text), "P"}, ""};
  };
  std::vector<CalendarEvent> events = {
      {"\"bad\"", std::nullopt, "it has no start date"},
      {"\"Ann\" on 07/04", EventRecord{186, "", "birthday", "Ann"}, ""},  // in the file
      event("\"one\" on 01/01", 1, "one"),
      event("\"one again\" on 01/01", 1, "one"),  // added just before
      event("\"two\" on 01/02", 2, "two"),
      event("\"three\" on 01/03", 3, "three"),
      event("\"four\" on 01/04", 4, "four"),
  };
  std::vector<std::string> lines;
  const ImportCounts counts = MergeCalendarEvents(table, events, &lines);
  EXPECT_EQ(counts.added, 2);
  EXPECT_EQ(counts.skipped, 5);
  EXPECT_EQ(table.count, kMaxEvents);
  EXPECT_EQ(table[kMaxEvents - 1].event_text, "one");
  EXPECT_EQ(table[kMaxEvents].event_text, "two");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Skipped \"bad\": it has no start date.",
                       "Skipped \"Ann\" on 07/04: TOLVENAR.DAT holds it already.",
                       "Skipped \"one again\" on 01/01: TOLVENAR.DAT holds it already.",
                       "Skipped \"three\" on 01/03: TOLVENAR.DAT is full (400 events).",
                       "Skipped \"four\" on 01/04: TOLVENAR.DAT is full (400 events).",
                   }));
}

}  // namespace
}  // namespace tolvenar::ical
