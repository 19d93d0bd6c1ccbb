/*
 * Checks the fixed 366-day year and the Gregorian day count against written-out values, in both
 * directions. One test walks through the whole fixed year from text to number and back, while
 * tables cover odd texts, month boundaries, numbers and days outside the year, and leap days.
 * Expected values come from literals or a separate count, so an error shared by both directions of
 * a conversion still shows.
 */
#include "common/time/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvenar {
namespace {

TEST(CalendarTest, DateToDayNumberWorkedValues) {
  // The day is added to the month's offset without a check against its length: "02/31" is 31 + 31
  // = 62 and "12/40" is 335 + 40 = 375. A missing day counts as 0, so "03" gives 60. Halves round
  // to even: "03/.5" is 60.5 and gives 60, "02/.5" is 31.5 and gives 32.
  struct Case {
    const char* text;
    DayNumber day;
  } const cases[] = {
      {"03/07", 67},  {"03-15-1991", 75}, {"12-31-1999", 366}, {"01-01-2000", 1}, {"02/29", 60},
      {"07/04", 186}, {"1/05", 5},        {"02/31", 62},       {"03/00", 60},     {"12/40", 375},
      {"02/30", 61},  {"12/32", 367},     {"03", 60},          {"03/", 60},       {"03/7", 67},
      {"03x07", 67},  {"03/.5", 60},      {"02/.5", 32},       {" 3/07", 67},     {"02/-5", 26},
  };
  for (const Case& c : cases) {
    // No case expects -999, so a variable left unassigned fails the comparison.
    DayNumber day = -999;
    DateToDayNumber(c.text, day);
    EXPECT_EQ(day, c.day) << c.text;
  }
}

TEST(CalendarTest, DateToDayNumberLeavesTheVariableForABadMonth) {
  // The month is compared unrounded, so ".5" matches no month, and the function returns without
  // assigning the variable.
  for (const char* text : {"00/05", "13/01", "-1/05", ".5/05", "ab/05", "", "/0", "99/99"}) {
    DayNumber day = 123;
    DateToDayNumber(text, day);
    EXPECT_EQ(day, 123) << text;
  }
}

TEST(CalendarTest, DayNumberToDateWorkedValues) {
  struct Case {
    DayNumber day;
    const char* text;
  } const cases[] = {
      {67, "03/07"}, {186, "07/04"}, {60, "02/29"},  {366, "12/31"}, {1, "01/01"},
      {-1, "ERROR"}, {0, "ERROR"},   {367, "ERROR"}, {400, "ERROR"}, {-32768, "ERROR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumberToDate(c.day), c.text) << c.day;
  }
}

// A month's days run from offset + 1 to offset + days. February has offset 31 and 29 days, so 60
// is its last day and 61 falls to March.
TEST(CalendarTest, MonthBoundaries) {
  // The last day of each month and the first day of the next.
  struct Case {
    DayNumber day;
    const char* text;
  } const cases[] = {
      {31, "01/31"},  {32, "02/01"},  {60, "02/29"},  {61, "03/01"},  {91, "03/31"},
      {92, "04/01"},  {121, "04/30"}, {122, "05/01"}, {152, "05/31"}, {153, "06/01"},
      {182, "06/30"}, {183, "07/01"}, {213, "07/31"}, {214, "08/01"}, {244, "08/31"},
      {245, "09/01"}, {274, "09/30"}, {275, "10/01"}, {305, "10/31"}, {306, "11/01"},
      {335, "11/30"}, {336, "12/01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumberToDate(c.day), c.text) << c.day;
  }
}

TEST(CalendarTest, EveryDayOfTheYearRoundTrips) {
  // A table of its own, with 29 for February, so that a wrong length in the calendar's table is
  // noticed.
  const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  DayNumber expected = 0;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= month_days[month - 1]; ++day) {
      ++expected;
      std::string text = (month < 10 ? "0" : "") + std::to_string(month) + "/" +
                         (day < 10 ? "0" : "") + std::to_string(day);
      // 0 is no date, so a conversion that assigns nothing fails below.
      DayNumber number = 0;
      DateToDayNumber(text, number);
      EXPECT_EQ(number, expected) << text;
      EXPECT_EQ(DayNumberToDate(number), text);
      EXPECT_EQ(MonthDayText(month, day), text);
      EXPECT_EQ(DayNumberOf(month, day), expected) << text;
      ASSERT_TRUE(IsDate(number));
      const std::optional<MonthDay> back = MonthDayOf(number);
      // Must stop the test here, since the next lines dereference the result.
      ASSERT_TRUE(back) << text;
      EXPECT_EQ(back->month, month) << text;
      EXPECT_EQ(back->day, day) << text;
    }
  }
  EXPECT_EQ(expected, 366);
}

TEST(CalendarTest, WhatIsNoDayOfTheFixedYear) {
  // Includes both ends of the 16-bit range of DayNumber.
  const DayNumber numbers[] = {0, -1, 367, -32768, 32767};
  for (const DayNumber number : numbers) {
    EXPECT_FALSE(IsDate(number)) << number;
    EXPECT_FALSE(MonthDayOf(number)) << number;
  }
  // DayNumberOf checks the day against its month, unlike DateToDayNumber: {2, 30} is refused here,
  // while the text "02/30" gives 61.
  struct Case {
    int month;
    int day;
  } const cases[] = {{0, 1}, {13, 1}, {-1, 5}, {1, 0}, {1, 32}, {2, 30}, {4, 31}, {12, 32}};
  for (const Case& c : cases) {
    EXPECT_FALSE(DayNumberOf(c.month, c.day)) << c.month << "/" << c.day;
  }
}

TEST(CalendarTest, CivilDatesAroundTheCalendarsEdges) {
  // 2000 is a leap year and 2100 is not, so February 29 is day 11016 in the one, while in the
  // other March 1 (47541) directly follows February 28 (47540). Day -719468 is March 1 of year 0,
  // where the 400-year eras are counted from.
  struct Case {
    int64_t days;
    CivilDate date;
  } cases[] = {
      {0, {1970, 1, 1}},         {-1, {1969, 12, 31}},    {59, {1970, 3, 1}},
      {11016, {2000, 2, 29}},    {11017, {2000, 3, 1}},   {47540, {2100, 2, 28}},
      {47541, {2100, 3, 1}},     {20818, {2026, 12, 31}}, {-719468, {0, 3, 1}},
      {2932896, {9999, 12, 31}},
  };
  for (const Case& c : cases) {
    const CivilDate date = CivilFromDays(c.days);
    EXPECT_EQ(date.year, c.date.year) << c.days;
    EXPECT_EQ(date.month, c.date.month) << c.days;
    EXPECT_EQ(date.day, c.date.day) << c.days;
    // The same row is checked the other way, from date to day count.
    EXPECT_EQ(DaysFromCivil(c.date.year, c.date.month, c.date.day), c.days);
  }
}

}  // namespace
}  // namespace tolvenar
