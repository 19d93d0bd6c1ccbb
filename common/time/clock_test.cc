#include "common/time/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace tolvenar {
namespace {

TEST(SystemClockTest, TodayIsTheLocalDateAsStrftimeWritesIt) {
  auto strftime_today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return std::string(text);
  };
  // Read between two readings of the clock, so that a midnight between them
  // gives one of the two dates.
  const std::string before = strftime_today();
  const std::string today = SystemClock().TodayText();
  const std::string after = strftime_today();
  EXPECT_TRUE(today == before || today == after) << today << " " << before << " " << after;
}

}  // namespace
}  // namespace tolvenar
