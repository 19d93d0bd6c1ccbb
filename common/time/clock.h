#pragma once
// Today's date: the clock the console asks, and the system's.

#include <optional>
#include <string>

namespace tolvenar {

/// The system clock.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Today's local date as "mm-dd-yyyy".
  virtual std::string TodayText() = 0;
};

/// The local date from the system clock.
class SystemClock : public Clock {
 public:
  std::string TodayText() override;

 private:
  // The local zone file, read at the first call as the C library reads its
  // own once; nullopt when there is none to read.
  bool zone_read_ = false;
  std::optional<std::string> zone_;
};

}  // namespace tolvenar
