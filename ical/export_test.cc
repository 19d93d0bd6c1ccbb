/*
 * Checks the calendar export from the outside: tables built in memory go through ExportCalendar,
 * and the resulting text is parsed again with libical, so the expectations hold for what a reader
 * of the calendar sees rather than for the components the export built. TableOf makes the input
 * and EventsOf flattens the parsed VEVENTs into plain structs that several tests compare with the
 * records in table order. The fixed kNow keeps the time stamps independent of the clock. The
 * folding test also reads the raw text, because a parser joins folded lines and would hide how
 * they were split.
 */
#include "ical/export.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <set>
#include <string>
#include <vector>

#include "ical/calendar_format.h"

namespace tolvenar::ical {
namespace {

/// 2024-05-06 07:08:09 UTC.
constexpr std::time_t kNow = 1714979289;

// EventTable counts its records from 1, so the count is raised before the slot is written: the
// first record lands in table[1], where ExportCalendar starts. The capacity is not checked here,
// so the lists must stay small.
EventTable TableOf(const std::vector<EventRecord>& records) {
  EventTable table;
  for (const EventRecord& record : records) table[++table.count] = record;
  return table;
}

/// What a parsed VEVENT holds.
struct ParsedEvent {
  std::string uid;
  std::string summary;
  icaltimetype start;
  icaltimetype stamp;
  // A list rather than one rule, so that a missing or a second RRULE shows as a size other than 1.
  std::vector<icalrecurrencetype> rules;
};

// Relies on the UID, SUMMARY, DTSTART and DTSTAMP that EventComponent gives an event: a null
// string from libical could not be assigned to a std::string.
std::vector<ParsedEvent> EventsOf(icalcomponent* calendar) {
  std::vector<ParsedEvent> events;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
       event != nullptr;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    ParsedEvent parsed;
    parsed.uid = icalcomponent_get_uid(event);
    parsed.summary = icalcomponent_get_summary(event);
    parsed.start =
        icalproperty_get_dtstart(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY));
    parsed.stamp =
        icalproperty_get_dtstamp(icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY));
    for (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
         rule != nullptr; rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      parsed.rules.push_back(icalproperty_get_rrule(rule));
    }
    events.push_back(parsed);
  }
  return events;
}

TEST(ExportTest, EveryRecordIsAYearlyAllDayEventWordedAsTheReportWordsIt) {
  // Day numbers count through a leap year: 60 is February 29, 186 is July 4 and 366 is December
  // 31, while 0 and 367 lie just outside and must be left out. The punctuation and the backslash
  // have to survive iCalendar escaping. The last name is split after \x82 because the d that
  // follows would be read as another hex digit of the escape.
  const EventTable table = TableOf({
      {186, "", "birthday", "Ann"},
      {60, "", "anniversary", "Bob & Eve"},
      {366, "", "taxes", "Carl; Dora, \\ "},
      {1, "", "Dentist", "me"},
      {2, "", "Dentist", ""},
      {75, "", "Birthday",
       "Fr\x82"
       "d\xe9ric"},  // cp437 é, Θ
      {0, "", "birthday", "nobody"},
      {367, "", "birthday", "nobody"},
  });
  const ExportResult result = ExportCalendar(table, kNow);
  EXPECT_EQ(result.exported, 6);
  EXPECT_EQ(result.left_out, 2);

  ComponentPtr calendar(icalparser_parse_string(result.calendar.c_str()));
  ASSERT_NE(calendar, nullptr);
  ASSERT_EQ(icalcomponent_isa(calendar.get()), ICAL_VCALENDAR_COMPONENT);
  EXPECT_STREQ(icalproperty_get_version(
                   icalcomponent_get_first_property(calendar.get(), ICAL_VERSION_PROPERTY)),
               "2.0");
  EXPECT_STREQ(icalproperty_get_prodid(
                   icalcomponent_get_first_property(calendar.get(), ICAL_PRODID_PROPERTY)),
               kProductId);

  // One row per exported record in table order; the two records without a date have none.
  struct Expected {
    int month;
    int day;
    std::string summary;
  } const expected[] = {
      {7, 4, "the birthday of Ann"},
      {2, 29, "the anniversary of Bob & Eve"},
      {12, 31, "the taxes for Carl; Dora, \\"},
      {1, 1, "Dentist me"},
      {1, 2, "Dentist"},
      {3, 15, "Birthday Fr\u00e9d\u0398ric"},
  };
  const std::vector<ParsedEvent> events = EventsOf(calendar.get());
  // Must stop the test on a mismatch, since the loop indexes expected by the event's position.
  ASSERT_EQ(events.size(), std::size(expected));
  std::set<std::string> uids;
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(expected[i].summary);
    const ParsedEvent& event = events[i];
    EXPECT_EQ(event.summary, expected[i].summary);
    EXPECT_TRUE(event.start.is_date);
    // 2000 is a leap year, so February 29 exists as a start date.
    EXPECT_EQ(event.start.year, 2000);
    EXPECT_EQ(event.start.month, expected[i].month);
    EXPECT_EQ(event.start.day, expected[i].day);
    ASSERT_EQ(event.rules.size(), 1u);
    EXPECT_EQ(event.rules[0].freq, ICAL_YEARLY_RECURRENCE);
    // A count of 0 and a null UNTIL together mean that the series has no end.
    EXPECT_EQ(event.rules[0].count, 0);
    EXPECT_TRUE(icaltime_is_null_time(event.rules[0].until));
    EXPECT_TRUE(icaltime_is_utc(event.stamp));
    EXPECT_EQ(icaltime_as_timet(event.stamp), kNow);
    uids.insert(event.uid);
  }
  EXPECT_EQ(uids.size(), events.size());
}

TEST(ExportTest, AlarmsGoOffAtNineLocalTimeFiveDaysBeforeAndOnTheDay) {
  // March 1 in the leap year: five days before is in February.
  const ExportResult result = ExportCalendar(TableOf({{61, "", "Dentist", "me"}}), kNow);
  ComponentPtr calendar(icalparser_parse_string(result.calendar.c_str()));
  ASSERT_NE(calendar, nullptr);
  icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
  ASSERT_NE(event, nullptr);
  icaltimetype start = icalcomponent_get_dtstart(event);
  ASSERT_TRUE(start.is_date);
  // A date carries no time of day, so without this the hours of the trigger would be lost in the
  // addition. From March 1 at 00:00, going back 4 days and 15 hours gives February 25 at 09:00.
  start.is_date = 0;  // the start of the day, floating: local time wherever the phone is
  std::vector<std::string> alarms;
  for (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
       alarm != nullptr; alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
    const icaltriggertype trigger =
        icalproperty_get_trigger(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY));
    // A null time means that the trigger is a duration relative to the start.
    EXPECT_TRUE(icaltime_is_null_time(trigger.time)) << "an alarm at a fixed moment";
    const icaltimetype when = icaltime_add(start, trigger.duration);
    EXPECT_FALSE(icaltime_is_utc(when));
    alarms.push_back(icaltime_as_ical_string(when));
    EXPECT_STREQ(icalproperty_get_description(
                     icalcomponent_get_first_property(alarm, ICAL_DESCRIPTION_PROPERTY)),
                 "Dentist me");
  }
  // Comparing whole lists also fixes the number and order of the alarms. The strings have no Z at
  // the end, as a floating time is not UTC.
  EXPECT_EQ(alarms, (std::vector<std::string>{"20000225T090000", "20000301T090000"}));
}

TEST(ExportTest, TheFirstDateOfARecordIsWhereTheYearlyRuleSaysItFalls) {
  // February 29 falls in leap years only, December 31 in every year.
  const ExportResult result =
      ExportCalendar(TableOf({{60, "", "birthday", "Leap"}, {366, "", "x", "y"}}), kNow);
  ComponentPtr calendar(icalparser_parse_string(result.calendar.c_str()));
  ASSERT_NE(calendar, nullptr);
  const std::vector<ParsedEvent> events = EventsOf(calendar.get());
  ASSERT_EQ(events.size(), 2u);
  // Expands the rule from the event's own start and packs the first four dates into numbers, such
  // as 2004 * 10000 + 2 * 100 + 29 = 20040229. The rule has no end, so the loop must set the
  // bound.
  const auto years_of = [](const ParsedEvent& event) {
    std::vector<int> years;
    icalrecur_iterator* it = icalrecur_iterator_new(event.rules[0], event.start);
    for (int i = 0; i < 4; ++i) {
      const icaltimetype next = icalrecur_iterator_next(it);
      years.push_back(next.year * 10000 + next.month * 100 + next.day);
    }
    icalrecur_iterator_free(it);
    return years;
  };
  EXPECT_EQ(years_of(events[0]), (std::vector<int>{20000229, 20040229, 20080229, 20120229}));
  EXPECT_EQ(years_of(events[1]), (std::vector<int>{20001231, 20011231, 20021231, 20031231}));
}

TEST(ExportTest, UidsStayTheSameForTheSameRecordsAndDifferWithinACalendar) {
  // Records 1 and 2 are equal, so their UIDs differ by the occurrence number alone; 3 and 4 each
  // change one hashed field.
  const EventTable table = TableOf({{186, "", "birthday", "Ann"},
                                    {186, "", "birthday", "Ann"},
                                    {186, "", "birthday", "Anna"},
                                    {187, "", "birthday", "Ann"}});
  // Records in another order, exported at another time.
  const EventTable reordered = TableOf({table[4], table[1], table[3], table[2]});
  ComponentPtr first(icalparser_parse_string(ExportCalendar(table, kNow).calendar.c_str()));
  ComponentPtr second(
      icalparser_parse_string(ExportCalendar(reordered, kNow + 86400).calendar.c_str()));
  std::vector<std::string> uids;
  for (const ParsedEvent& event : EventsOf(first.get())) uids.push_back(event.uid);
  std::vector<std::string> reordered_uids;
  for (const ParsedEvent& event : EventsOf(second.get())) reordered_uids.push_back(event.uid);
  ASSERT_EQ(uids.size(), 4u);
  EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), 4u);
  // The equal records take occurrence 0 and 1 in whatever order they come, so their UIDs follow
  // their places among the duplicates. The later time stamp must not matter, as it is not hashed.
  EXPECT_EQ(reordered_uids, (std::vector<std::string>{uids[3], uids[0], uids[2], uids[1]}));
}

TEST(ExportTest, LinesEndInCrLfAndLongOnesAreFoldedAtCharacterBoundaries) {
  // The summary line alone needs two folds: "SUMMARY:the birthday of " is 24 bytes and the name
  // 180, which makes 204 against 75 a line.
  const std::string long_person(60, '\xcd');  // cp437 ═, three bytes in UTF-8
  const ExportResult result = ExportCalendar(TableOf({{100, "", "birthday", long_person}}), kNow);
  const std::string& text = result.calendar;
  ASSERT_TRUE(text.ends_with("END:VCALENDAR\r\n"));
  int folded = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    const std::string line = text.substr(start, end - start);
    // Catches a lone CR or LF, which the search for the pair passes over.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    // The limit counts bytes, not characters, and includes the blank that starts a continuation.
    EXPECT_LE(line.size(), 75u) << line;
    if (line.starts_with(" ")) {
      ++folded;
      // A continuation never starts inside a UTF-8 sequence.
      ASSERT_GT(line.size(), 1u);
      // UTF-8 continuation bytes have 10 as their top two bits. A split inside ═ (E2 95 90) would
      // start the line with 95 or 90, and both give 0x80 under this mask.
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << line;
    }
    start = end + 2;
  }
  EXPECT_GE(folded, 2);
  ComponentPtr calendar(icalparser_parse_string(text.c_str()));
  std::string expected = "the birthday of ";
  for (int i = 0; i < 60; ++i) expected += "\u2550";
  ASSERT_EQ(EventsOf(calendar.get()).size(), 1u);
  EXPECT_EQ(EventsOf(calendar.get())[0].summary, expected);
}

// With no records the text must still be a calendar that parses, not an empty string.
TEST(ExportTest, AnEmptyTableIsAnEmptyCalendar) {
  const ExportResult result = ExportCalendar(EventTable{}, kNow);
  ComponentPtr calendar(icalparser_parse_string(result.calendar.c_str()));
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(icalcomponent_isa(calendar.get()), ICAL_VCALENDAR_COMPONENT);
  EXPECT_TRUE(EventsOf(calendar.get()).empty());
  EXPECT_EQ(result.exported, 0);
}

}  // namespace
}  // namespace tolvenar::ical
