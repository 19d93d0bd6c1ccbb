#include "common/time/local_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/base/ascii.h"
#include "common/base/fd_io.h"
#include "common/base/unique_fd.h"
#include "common/time/calendar.h"

namespace tolvenar {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;
/// A zone file is a few kilobytes; anything past this is not one.
constexpr size_t kLargestZoneFile = 1 << 20;

// ---- The POSIX TZ rule of a zone file's footer ---------------------------

/// Reads an unsigned decimal number of at most `max_digits` digits.
bool ReadUnsigned(std::string_view& text, int64_t& value, size_t max_digits = 9) {
  size_t length = 0;
  value = 0;
  while (length < text.size() && length < max_digits && IsAsciiDigit(text[length])) {
    value = value * 10 + (text[length] - '0');
    ++length;
  }
  if (length == 0) return false;
  text.remove_prefix(length);
  return true;
}

/// A zone abbreviation: three or more letters, or <...> of three or more
/// letters, digits, '+' and '-'.
bool ReadZoneName(std::string_view& text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t length = 0;
  while (length < text.size() && letter(text[length])) ++length;
  if (length >= 3) {
    text.remove_prefix(length);
    return true;
  }
  if (text.empty() || text.front() != '<') return false;
  length = 1;
  while (length < text.size() && (letter(text[length]) || IsAsciiDigit(text[length]) ||
                                  text[length] == '+' || text[length] == '-')) {
    ++length;
  }
  if (length >= text.size() || text[length] != '>' || length - 1 < 3) return false;
  text.remove_prefix(length + 1);
  return true;
}

/// hh[:mm[:ss]] as seconds, each part clamped as the C library clamps a zone
/// offset (hours to 24, minutes and seconds to 59) when `clamp` is set.
bool ReadClock(std::string_view& text, int64_t& seconds, bool clamp) {
  int64_t hours = 0, minutes = 0, secs = 0;
  if (!ReadUnsigned(text, hours, 3)) return false;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    if (!ReadUnsigned(text, minutes, 2)) return false;
    if (!text.empty() && text.front() == ':') {
      text.remove_prefix(1);
      if (!ReadUnsigned(text, secs, 2)) return false;
    }
  }
  if (clamp) {
    hours = std::min<int64_t>(hours, 24);
    minutes = std::min<int64_t>(minutes, 59);
    secs = std::min<int64_t>(secs, 59);
  }
  seconds = hours * kSecondsPerHour + minutes * 60 + secs;
  return true;
}

/// A zone offset as written in a rule ("5" is five hours west of UTC) turned
/// into seconds east of UTC.
bool ReadZoneOffset(std::string_view& text, int64_t& east) {
  int64_t sign = -1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') sign = 1;
    text.remove_prefix(1);
  }
  int64_t seconds = 0;
  if (!ReadClock(text, seconds, true)) return false;
  east = sign * seconds;
  return true;
}

/// When in a year daylight saving time starts or ends.
struct ChangeRule {
  enum Kind { kJulian1, kJulian0, kMonthWeekDay } kind = kMonthWeekDay;
  int64_t day = 0;                     // Jn: 1-365 without Feb 29; n: 0-365; M: weekday 0-6
  int64_t month = 0;                   // M only
  int64_t week = 0;                    // M only: 1-5, 5 the last
  int64_t time = 2 * kSecondsPerHour;  // local time of day of the change
};

bool ReadChangeRule(std::string_view& text, ChangeRule& rule) {
  if (!text.empty() && text.front() == ',') text.remove_prefix(1);
  if (text.empty()) return false;
  if (text.front() == 'J' || IsAsciiDigit(text.front())) {
    rule.kind = text.front() == 'J' ? ChangeRule::kJulian1 : ChangeRule::kJulian0;
    if (rule.kind == ChangeRule::kJulian1) text.remove_prefix(1);
    if (!ReadUnsigned(text, rule.day, 3) || rule.day > 365) return false;
    if (rule.kind == ChangeRule::kJulian1 && rule.day == 0) return false;
  } else if (text.front() == 'M') {
    text.remove_prefix(1);
    rule.kind = ChangeRule::kMonthWeekDay;
    if (!ReadUnsigned(text, rule.month, 2) || text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
    if (!ReadUnsigned(text, rule.week, 1) || text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
    if (!ReadUnsigned(text, rule.day, 1)) return false;
    if (rule.month < 1 || rule.month > 12 || rule.week < 1 || rule.week > 5 || rule.day > 6) {
      return false;
    }
  } else {
    return false;
  }
  if (!text.empty() && text.front() == '/') {
    text.remove_prefix(1);
    bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
    if (!ReadClock(text, rule.time, false)) return false;
    if (negative) rule.time = -rule.time;
  }
  return true;
}

/// The moment (UTC seconds) at which `rule` changes the clock in `year`, while
/// the clock before the change runs at `east_before` seconds east of UTC.
int64_t ChangeMoment(const ChangeRule& rule, int64_t year, int64_t east_before) {
  int64_t day = year > 1970 ? DaysFromCivil(year, 1, 1) : 0;
  switch (rule.kind) {
    case ChangeRule::kJulian1:
      day += rule.day - 1 + (rule.day >= 60 && IsLeapYear(year));
      break;
    case ChangeRule::kJulian0:
      day += rule.day;
      break;
    case ChangeRule::kMonthWeekDay: {
      const int month = static_cast<int>(rule.month);
      const int64_t first = DaysFromCivil(year, month, 1);
      const int64_t first_weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      int64_t offset = (rule.day - first_weekday + 7) % 7;
      for (int64_t week = 1; week < rule.week && offset + 7 < DaysInMonth(year, month); ++week) {
        offset += 7;
      }
      day = first + offset;
      break;
    }
  }
  return day * kSecondsPerDay - east_before + rule.time;
}

}  // namespace

std::optional<int64_t> RuleOffsetAt(std::string_view rule, int64_t moment) {
  int64_t standard = 0;
  if (!ReadZoneName(rule) || !ReadZoneOffset(rule, standard)) return std::nullopt;
  if (rule.empty()) return standard;
  if (!ReadZoneName(rule)) return std::nullopt;
  int64_t daylight = standard + kSecondsPerHour;
  if (!rule.empty() && rule.front() != ',' && !ReadZoneOffset(rule, daylight)) return std::nullopt;
  // Without rules the C library looks for a default rule file; leave that to it.
  if (rule.empty() || rule == ",") return std::nullopt;
  ChangeRule start, end;
  if (!ReadChangeRule(rule, start)) return std::nullopt;
  if (rule.empty()) {
    end.kind = ChangeRule::kMonthWeekDay;  // the C library's default end: M11.1.0
    end.month = 11;
    end.week = 1;
    end.day = 0;
  } else if (!ReadChangeRule(rule, end)) {
    return std::nullopt;
  }
  if (!rule.empty()) return std::nullopt;

  const int64_t year = CivilFromDays(FloorDiv(moment, kSecondsPerDay)).year;
  const int64_t starts = ChangeMoment(start, year, standard);
  const int64_t ends = ChangeMoment(end, year, daylight);
  // Where daylight saving time spans the new year (the southern hemisphere),
  // it ends early in the year and starts late in it.
  const bool in_daylight =
      starts > ends ? (moment < ends || moment >= starts) : (moment >= starts && moment < ends);
  return in_daylight ? daylight : standard;
}

std::optional<int64_t> ZoneOffsetAt(std::string_view tzif, int64_t moment) {
  auto byte = [&](size_t at) { return static_cast<uint8_t>(tzif[at]); };
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(byte(at)) << 24 | static_cast<uint32_t>(byte(at + 1)) << 16 |
           static_cast<uint32_t>(byte(at + 2)) << 8 | static_cast<uint32_t>(byte(at + 3));
  };
  auto be64 = [&](size_t at) {
    return static_cast<int64_t>(static_cast<uint64_t>(be32(at)) << 32 | be32(at + 4));
  };
  struct Counts {
    uint64_t isut, isstd, leap, time, type, chars;
  };
  constexpr size_t kHeaderSize = 44;
  auto header = [&](size_t at) -> std::optional<Counts> {
    if (tzif.size() < at + kHeaderSize || tzif.substr(at, 4) != "TZif") return std::nullopt;
    return Counts{be32(at + 20), be32(at + 24), be32(at + 28),
                  be32(at + 32), be32(at + 36), be32(at + 40)};
  };

  // The first header and its 32-bit block are skipped; version 2 and later
  // repeat the data with 64-bit times, followed by the footer's rule.
  const std::optional<Counts> first = header(0);
  if (!first || byte(4) < '2') return std::nullopt;
  const uint64_t first_block = first->time * 5 + first->type * 6 + first->chars + first->leap * 8 +
                               first->isstd + first->isut;
  if (first_block > tzif.size()) return std::nullopt;
  const size_t second_at = kHeaderSize + first_block;
  const std::optional<Counts> counts = header(second_at);
  if (!counts || counts->leap != 0 || counts->type == 0) return std::nullopt;
  const size_t times_at = second_at + kHeaderSize;
  const size_t indexes_at = times_at + counts->time * 8;
  const size_t types_at = indexes_at + counts->time;
  const uint64_t block =
      counts->time * 9 + counts->type * 6 + counts->chars + counts->isstd + counts->isut;
  if (counts->time > tzif.size() || counts->type > tzif.size() || block > tzif.size() - times_at) {
    return std::nullopt;
  }
  std::string_view footer = tzif.substr(times_at + block);
  if (footer.empty() || footer.front() != '\n') return std::nullopt;
  footer.remove_prefix(1);
  const size_t footer_end = footer.find('\n');
  if (footer_end == std::string_view::npos) return std::nullopt;
  footer = footer.substr(0, footer_end);

  auto type_offset = [&](uint64_t type) -> std::optional<int64_t> {
    if (type >= counts->type) return std::nullopt;
    return static_cast<int32_t>(be32(types_at + type * 6));
  };
  auto is_daylight = [&](uint64_t type) { return byte(types_at + type * 6 + 4) != 0; };

  const uint64_t transitions = counts->time;
  if (transitions == 0 || moment < be64(times_at)) {
    // Before the first transition: the first standard-time type, as the C
    // library takes it (the first type where every type is daylight time).
    uint64_t type = 0;
    while (type < counts->type && is_daylight(type)) ++type;
    return type_offset(type == counts->type ? 0 : type);
  }
  if (moment >= be64(times_at + (transitions - 1) * 8)) {
    if (!footer.empty()) return RuleOffsetAt(footer, moment);
    return type_offset(byte(indexes_at + transitions - 1));
  }
  // The last transition at or before the moment.
  uint64_t low = 0, high = transitions - 1;  // be64(low) <= moment < be64(high)
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    (be64(times_at + middle * 8) <= moment ? low : high) = middle;
  }
  return type_offset(byte(indexes_at + low));
}

std::optional<CivilDate> LocalDateAt(std::string_view tzif, int64_t moment) {
  const std::optional<int64_t> offset = ZoneOffsetAt(tzif, moment);
  if (!offset) return std::nullopt;
  return CivilFromDays(FloorDiv(moment + *offset, kSecondsPerDay));
}

std::string ZoneFileFor(const char* tz, const char* tzdir) {
  if (tz == nullptr) return "/etc/localtime";
  std::string_view name = tz;
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  if (name.empty()) return {};
  if (name.front() == '/') return std::string(name);
  std::string path = tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
  path += '/';
  path += name;
  return path;
}

namespace {

/// Makes the run's zone UTC, as the C library makes it for a zone file that
/// does not exist: TZ is set to a rule that names no file.
void UseUtc() { setenv("TZ", "UTC0", 1); }

/// The zone file of the environment's TZ and TZDIR; empty for none.
std::string LocalZoneFile() {
  const char* const tz = std::getenv("TZ");
  // TZDIR matters only for a zone named by TZ.
  return ZoneFileFor(tz, tz != nullptr ? std::getenv("TZDIR") : nullptr);
}

}  // namespace

void AvoidIrregularZoneFile() {
  const std::string path = LocalZoneFile();
  struct stat info;
  if (!path.empty() && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) UseUtc();
}

std::optional<std::string> ReadLocalZone() {
  const std::string path = LocalZoneFile();
  if (path.empty()) return std::nullopt;
  const RegularFile file = OpenRegularFile(AT_FDCWD, path.c_str(), {kLargestZoneFile, ""});
  if (file.directory || file.irregular) {
    // The C library would wait on a FIFO for ever.
    UseUtc();
    return std::nullopt;
  }
  if (!file.fd) return std::nullopt;
  const int fd = file.fd.get();
  std::string data;
  // One page, as the event file is read: zone files are a few kilobytes, and
  // the stack a run touches costs more than a further read.
  char buffer[4096];
  bool complete = false;
  while (data.size() <= kLargestZoneFile) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    data.append(buffer, static_cast<size_t>(got));
    // A short read is the end of the file. Were it ever only part of it, the
    // data would be cut short, which ZoneOffsetAt refuses: the C library then
    // reads the file itself.
    if (static_cast<size_t>(got) < sizeof buffer) {
      complete = true;
      break;
    }
  }
  if (!complete) return std::nullopt;
  return data;
}

}  // namespace tolvenar
