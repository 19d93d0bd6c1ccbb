#include "common/calendar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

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
    {1, 0, 31},    {2, 31, 29},   {3, 60, 31},   {4, 91, 30},
    {5, 121, 31},  {6, 152, 30},  {7, 182, 31},  {8, 213, 31},
    {9, 244, 30},  {10, 274, 31}, {11, 305, 30}, {12, 335, 31},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Characters first to first + count - 1 (1-based) of a text, cut at its end.
std::string_view Chars(std::string_view text, size_t first, size_t count) {
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

}  // namespace

double ReadNumber(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const size_t number_start = pos;
  size_t digits = 0;
  bool whole_part_nonzero = false;
  while (pos < text.size() && IsDigit(text[pos])) {
    whole_part_nonzero |= text[pos] != '0';
    ++pos;
    ++digits;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      ++pos;
      ++digits;
    }
  }
  if (digits == 0) return 0;

  double value = 0;
  const auto result = std::from_chars(text.data() + number_start, text.data() + pos, value,
                                      std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Too many digits for a double: either far too big or far too small.
    value = whole_part_nonzero ? std::numeric_limits<double>::infinity() : 0;
  } else if (result.ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

int16_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  // The default rounding mode of the floating-point unit takes halves to even.
  const double rounded = std::nearbyint(value);
  if (rounded >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (rounded <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(rounded);
}

void DateToDayNumber(std::string_view date_text, DayNumber& day_number) {
  const double month = ReadNumber(Chars(date_text, 1, 2));
  for (const MonthRow& row : kMonths) {
    if (month == row.month) {
      const double day = ReadNumber(Chars(date_text, 4, 2));
      day_number = RoundHalfEven(day + row.offset);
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
