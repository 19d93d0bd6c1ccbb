#pragma once
// Month/day text <-> day number in the fixed 366-day year in which February
// always has 29 days (January 1 is 1, February 29 is 60, December 31 is 366).
// Month and day are read from the text by the number rule of common/number.h.
// Also the days of the Gregorian calendar counted from 1970-01-01.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvenar {

/// A day's place in the fixed 366-day year; valid values are 1 to 366.
using DayNumber = int16_t;

/// Converts "mm/dd" (or the system date "mm-dd-yyyy"): month from characters
/// 1-2, day from characters 4-5. When the month is not 1 to 12 the variable
/// keeps the value it held.
void DateToDayNumber(std::string_view date_text, DayNumber& day_number);

/// The five-character date text ("03/07") of a day number, or "ERROR" outside 1..366.
std::string DayNumberToDate(DayNumber day_number);

/// Whether a day number names a day of the fixed year (1 to 366).
bool IsDate(DayNumber day_number);

/// A day of the fixed year: its month (1 to 12) and its day of the month.
struct MonthDay {
  int month = 0;
  int day = 0;
};

/// The day number of a day of the fixed year; nullopt when the month is not
/// 1 to 12 or the day is not one of that month's (February has 29).
std::optional<DayNumber> DayNumberOf(int month, int day);

/// The month and day of a day number; nullopt when it is no date.
std::optional<MonthDay> MonthDayOf(DayNumber day_number);

/// The date text "MM/DD" of a month and a day ("03/07"), as the event file's
/// programs write it.
std::string MonthDayText(int month, int day);

/// Whether a year of the Gregorian calendar has a February 29.
bool IsLeapYear(int64_t year);

/// The days of a month (1 to 12) in a year of the Gregorian calendar.
int DaysInMonth(int64_t year, int month);

/// The days of a month (1 to 12) in the fixed year: February has 29.
int DaysInFixedYearMonth(int month);

/// A civil date: year, month 1-12, day 1-31.
struct CivilDate {
  int64_t year;
  int month;
  int day;
};

/// Days from 1970-01-01 (day 0) to a date of the proleptic Gregorian calendar
/// (month 1-12, day 1-31).
int64_t DaysFromCivil(int64_t year, int month, int day);

/// a / b rounded towards minus infinity (b > 0).
int64_t FloorDiv(int64_t a, int64_t b);

/// The civil date of a day counted from 1970-01-01 (day 0), in the proleptic
/// Gregorian calendar.
CivilDate CivilFromDays(int64_t days);

}  // namespace tolvenar
