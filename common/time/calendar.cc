#include "common/time/calendar.h"

#include <array>

#include "common/base/number.h"

namespace tolvenar {

namespace {

/// The days of each month in a year that is not a leap year.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/// One month of the fixed year.
struct MonthRow {
  int month;   ///< 1 to 12
  int offset;  ///< days of the year before the month
  int days;    ///< days in the month
};

/// The months of the fixed 366-day year (February always has 29 days).
constexpr std::array<MonthRow, 12> kMonths = [] {
  std::array<MonthRow, 12> months{};
  for (int month = 1, offset = 0; month <= 12; ++month) {
    const int days = month == 2 ? 29 : kDaysInMonth[month - 1];
    months[static_cast<size_t>(month - 1)] = {month, offset, days};
    offset += days;
  }
  return months;
}();
static_assert(kMonths[2].offset == 60 && kMonths[11].offset + kMonths[11].days == 366);

/// Characters first to first + count - 1 (1-based) of a text, cut at its end.
std::string_view Chars(std::string_view text, size_t first, size_t count) {
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

}  // namespace

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }

void DateToDayNumber(std::string_view date_text, DayNumber& day_number) {
  const DecimalValue month = ReadNumber(Chars(date_text, 1, 2));
  for (const MonthRow& row : kMonths) {
    if (month == row.month) {
      const DecimalValue day = ReadNumber(Chars(date_text, 4, 2));
      day_number = RoundHalfEven(day.Plus(row.offset));
      return;
    }
  }
}

std::string DayNumberToDate(DayNumber day_number) {
  const std::optional<MonthDay> date = MonthDayOf(day_number);
  return date ? MonthDayText(date->month, date->day) : "ERROR";
}

bool IsDate(DayNumber day_number) { return day_number >= 1 && day_number <= 366; }

std::optional<DayNumber> DayNumberOf(int month, int day) {
  if (month < 1 || month > 12) return std::nullopt;
  const MonthRow& row = kMonths[static_cast<size_t>(month - 1)];
  if (day < 1 || day > row.days) return std::nullopt;
  return static_cast<DayNumber>(row.offset + day);
}

std::optional<MonthDay> MonthDayOf(DayNumber day_number) {
  for (const MonthRow& row : kMonths) {
    if (day_number > row.offset && day_number <= row.offset + row.days) {
      return MonthDay{row.month, day_number - row.offset};
    }
  }
  return std::nullopt;
}

std::string MonthDayText(int month, int day) {
  std::string text;
  text += static_cast<char>('0' + month / 10);
  text += static_cast<char>('0' + month % 10);
  text += '/';
  text += static_cast<char>('0' + day / 10);
  text += static_cast<char>('0' + day % 10);
  return text;
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  return month == 2 && IsLeapYear(year) ? 29 : kDaysInMonth[month - 1];
}

int DaysInFixedYearMonth(int month) { return kMonths[static_cast<size_t>(month - 1)].days; }

// The two below count in eras of 400 years (146097 days), each starting on
// March 1, so that a leap day is the last day of its year.

int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  return CivilDate{year_of_era + era * 400 + (month <= 2), month, day};
}

}  // namespace tolvenar
