#include "common/time/clock.h"

#include <ctime>
#include <string>

#include "common/base/failure.h"
#include "common/time/local_zone.h"

namespace tolvenar {

std::string SystemClock::TodayText() {
  const std::time_t now = std::time(nullptr);
  // The zone file is read directly where it can be; the C library answers
  // for every zone setting the reader leaves to it.
  if (!zone_read_) {
    zone_ = ReadLocalZone();
    zone_read_ = true;
  }
  std::optional<CivilDate> date;
  if (zone_) date = LocalDateAt(*zone_, now);
  if (!date) {
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
      throw Failure(FailureKind::kConsole, "the system date cannot be read");
    }
    date = CivilDate{static_cast<int64_t>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday};
  }
  // "mm-dd-yyyy" as strftime's "%m-%d-%Y" writes it (the year in as many
  // digits as it has), without calling strftime and its locale machinery.
  auto two_digits = [](int value) {
    return std::string{static_cast<char>('0' + value / 10 % 10),
                       static_cast<char>('0' + value % 10)};
  };
  return two_digits(date->month) + '-' + two_digits(date->day) + '-' + std::to_string(date->year);
}

}  // namespace tolvenar
