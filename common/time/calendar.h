#pragma once
// Month/day text <-> day number in the fixed 366-day year in which February
// always has 29 days (January 1 is 1, February 29 is 60, December 31 is 366).
// Month and day are read from the text by the number rule of common/number.h.

#include <cstdint>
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

/// Whether a year of the Gregorian calendar has a February 29.
bool IsLeapYear(int64_t year);

/// The days of a month (1 to 12) in a year of the Gregorian calendar.
int DaysInMonth(int64_t year, int month);

/// The days of a month (1 to 12) in the fixed year: February has 29.
int DaysInFixedYearMonth(int month);

}  // namespace tolvenar
