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
  for (const MonthRow& row : kMonths) {
    if (day_number > row.offset && day_number <= row.offset + row.days) {
      const int day = day_number - row.offset;
      std::string text;
      text += static_cast<char>('0' + row.month / 10);
      text += static_cast<char>('0' + row.month % 10);
      text += '/';
      text += day < 10 ? '0' : static_cast<char>('0' + day / 10);
      text += static_cast<char>('0' + day % 10);
      return text;
    }
  }
  return "ERROR";
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  return month == 2 && IsLeapYear(year) ? 29 : kDaysInMonth[month - 1];
}

int DaysInFixedYearMonth(int month) { return kMonths[static_cast<size_t>(month - 1)].days; }

}  // namespace tolvenar
