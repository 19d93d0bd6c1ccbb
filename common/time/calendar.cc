#include "common/time/calendar.h"

#include "common/base/number.h"

namespace tolvenar {

namespace {

/// One month of the fixed year.
struct MonthRow {
  int month;   ///< 1 to 12
  int offset;  ///< days of the year before the month
  int days;    ///< days in the month
};

/// The months of the fixed 366-day year (February always has 29 days).
constexpr MonthRow kMonths[] = {
    {1, 0, 31},   {2, 31, 29},  {3, 60, 31},  {4, 91, 30},   {5, 121, 31},  {6, 152, 30},
    {7, 182, 31}, {8, 213, 31}, {9, 244, 30}, {10, 274, 31}, {11, 305, 30}, {12, 335, 31},
};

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

}  // namespace tolvenar
