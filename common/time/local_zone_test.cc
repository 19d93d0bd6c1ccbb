#include "common/time/local_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

constexpr int64_t kDay = 86400;

int64_t UtcMoment(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

/// TZ set for one test's life, and the C library told of it.
class ScopedTz {
 public:
  explicit ScopedTz(const std::string& value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", value.c_str(), 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

/// The C library's offset at a moment under the TZ in force.
int64_t LibraryOffset(int64_t moment) {
  const std::time_t t = moment;
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

/// Compares `ours` with the C library over 2020 to 2045: every 25 hours and
/// 1 second (so every hour of the day comes round), and to the second on
/// both sides of each change the library shows. Returns the first mismatch.
template <typename Ours>
std::string CompareWithLibrary(const Ours& ours) {
  const int64_t begin = UtcMoment(2020, 1, 1), end = UtcMoment(2046, 1, 1);
  // Two zone changes never come closer together than this step.
  constexpr int64_t kStep = 2 * kDay + 3601;
  auto check = [&](int64_t moment, int64_t expected) -> std::string {
    const std::optional<int64_t> offset = ours(moment);
    if (offset == expected) return {};
    return "at " + std::to_string(moment) + ": " +
           (offset ? std::to_string(*offset) : std::string("none")) + " instead of " +
           std::to_string(expected);
  };
  int64_t previous = begin, previous_offset = LibraryOffset(begin);
  for (int64_t moment = begin; moment < end; previous = moment, moment += kStep) {
    const int64_t offset = LibraryOffset(moment);
    if (std::string wrong = check(moment, offset); !wrong.empty()) return wrong;
    if (offset == previous_offset) continue;
    // A change between the two: find its second and look on both sides.
    int64_t before = previous, after = moment;
    while (after - before > 1) {
      const int64_t middle = before + (after - before) / 2;
      (LibraryOffset(middle) == previous_offset ? before : after) = middle;
    }
    for (int64_t near : {before - 1, before, after, after + 1}) {
      if (std::string wrong = check(near, LibraryOffset(near)); !wrong.empty()) return wrong;
    }
    previous_offset = offset;
  }
  return {};
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path kZoneDir = "/usr/share/zoneinfo";

// Every zone the system carries agrees with the C library, to the second
// around each change; the leap-second zones are left to the library.
TEST(LocalZoneTest, EverySystemZoneAgreesWithTheLibrary) {
  if (!std::filesystem::is_directory(kZoneDir / "Europe")) {
    GTEST_SKIP() << "no zone files in " << kZoneDir << " (Debian package tzdata)";
  }
  int zones = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneDir)) {
    if (!entry.is_regular_file()) continue;
    const std::string data = ReadWhole(entry.path());
    if (data.compare(0, 4, "TZif") != 0) continue;
    const std::string relative = entry.path().lexically_relative(kZoneDir).string();
    if (relative.rfind("posix/", 0) == 0) continue;  // copies of the others
    if (relative.rfind("right/", 0) == 0) {
      EXPECT_EQ(ZoneOffsetAt(data, UtcMoment(2027, 7, 4)), std::nullopt) << relative;
      continue;
    }
    ScopedTz tz(":" + entry.path().string());
    EXPECT_EQ(CompareWithLibrary([&](int64_t m) { return ZoneOffsetAt(data, m); }), "") << relative;
    ++zones;
  }
  EXPECT_GT(zones, 300);
}

// The footer rules read as the C library reads a TZ value (none of these
// names a file, so the library parses the rule itself).
TEST(LocalZoneTest, RulesAgreeWithTheLibrary) {
  for (const char* rule : {
           "UTC0", "<+0545>-5:45", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
           "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",  // negative change times
           "IST-1GMT0,M10.5.0,M3.5.0/1",        // "daylight" time in winter
           "IST-2IDT,M3.4.4/26,M10.5.0",        // a change time past 24 hours
           "AEST-10AEDT,M10.1.0,M4.1.0/3",      // across the new year
           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "NZST-12NZDT-13,M9.5.0,M4.1.0/3",
           "XST3XDT,J60/1,J300",  // Julian days without Feb 29
           "XST3XDT,59/1,299",    // zero-based days with Feb 29
           "XST-3XDT-4:30:15,M2.5.6/23:59:59,M11.5.6",
           "XST3XDT,M3.2.0",  // the library's default end of daylight time
       }) {
    ScopedTz tz(rule);
    EXPECT_EQ(CompareWithLibrary([&](int64_t m) { return RuleOffsetAt(rule, m); }), "") << rule;
  }
}

TEST(LocalZoneTest, KnownChangesOfTwoRules) {
  struct Case {
    const char* rule;
    int64_t moment;
    int64_t offset;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", UtcMoment(2026, 3, 29, 0, 59, 59), 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", UtcMoment(2026, 3, 29, 1, 0, 0), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", UtcMoment(2026, 10, 25, 0, 59, 59), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", UtcMoment(2026, 10, 25, 1, 0, 0), 3600},
      {"EST5EDT,M3.2.0,M11.1.0", UtcMoment(2026, 3, 8, 6, 59, 59), -18000},
      {"EST5EDT,M3.2.0,M11.1.0", UtcMoment(2026, 3, 8, 7, 0, 0), -14400},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UtcMoment(2026, 1, 15), 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UtcMoment(2026, 7, 15), 36000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuleOffsetAt(c.rule, c.moment), c.offset) << c.rule << " at " << c.moment;
  }
}

TEST(LocalZoneTest, RulesItCannotReadAreLeftToTheLibrary) {
  for (const char* rule :
       {"", "EST", "ES5", "EST+", "<EST5", "<E>5", "EST5EDT", "EST5EDT,", "EST5EDT,M13.1.0,M11.1.0",
        "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0", "EST5EDT,J0,J300", "EST5EDT,366,300",
        "EST5EDT,M3.2.0,M11.1.0junk", "EST5EDT,M3.2.0/,M11.1.0", "EST5EDT!,M3.2.0,M11.1.0",
        "EST5EDT,Q3,M11.1.0"}) {
    EXPECT_EQ(RuleOffsetAt(rule, UtcMoment(2027, 7, 4)), std::nullopt) << rule;
  }
}

// ---- Zone files made here ----------------------------------------------

struct Type {
  int32_t offset;
  bool daylight;
};

void Put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

/// A TZif file: an empty version 1 block, then the 64-bit data and the footer.
std::string ZoneFile(const std::vector<std::pair<int64_t, uint8_t>>& transitions,
                     const std::vector<Type>& types, const std::string& footer, char version = '2',
                     uint32_t leaps = 0) {
  auto header = [&](std::string& out, uint32_t times, uint32_t type_count, uint32_t chars,
                    uint32_t leap_count) {
    out += "TZif";
    out += version;
    out += std::string(15, '\0');
    for (uint32_t count : {0u, 0u, leap_count, times, type_count, chars}) Put32(out, count);
  };
  std::string out;
  header(out, 0, 1, 1, 0);
  out += std::string(6, '\0') + '\0';  // one type and one character
  header(out, static_cast<uint32_t>(transitions.size()), static_cast<uint32_t>(types.size()), 4,
         leaps);
  for (const auto& [moment, type] : transitions) {
    Put32(out, static_cast<uint32_t>(static_cast<uint64_t>(moment) >> 32));
    Put32(out, static_cast<uint32_t>(moment));
  }
  for (const auto& transition : transitions) out += static_cast<char>(transition.second);
  for (const Type& type : types) {
    Put32(out, static_cast<uint32_t>(type.offset));
    out += static_cast<char>(type.daylight);
    out += '\0';
  }
  out += std::string("XYZ", 4);
  out += std::string(leaps * 12, '\0');
  out += '\n' + footer + '\n';
  return out;
}

TEST(LocalZoneTest, LooksUpTheTransitionInForce) {
  const int64_t t1 = UtcMoment(2000, 1, 1), t2 = UtcMoment(2010, 1, 1), t3 = UtcMoment(2020, 1, 1);
  // Types: a daylight type first, so that before the first transition the
  // first standard type is taken.
  const std::string zone =
      ZoneFile({{t1, 1}, {t2, 2}, {t3, 1}}, {{7200, true}, {3600, false}, {-1800, false}}, "");
  struct Case {
    int64_t moment;
    int64_t offset;
  } cases[] = {
      {t1 - 1, 3600},
      {t1, 3600},
      {t2 - 1, 3600},
      {t2, -1800},
      {t3 - 1, -1800},
      {t3, 3600},  // the last type stands without a footer
      {t3 + 100 * 365 * kDay, 3600},
  };
  for (const Case& c : cases) EXPECT_EQ(ZoneOffsetAt(zone, c.moment), c.offset) << c.moment;

  // With a footer, the rule governs from the last transition on.
  const std::string with_rule = ZoneFile({{t1, 0}}, {{3600, false}}, "<+05>-5");
  EXPECT_EQ(ZoneOffsetAt(with_rule, t1 - 1), 3600);
  EXPECT_EQ(ZoneOffsetAt(with_rule, t1), 5 * 3600);
  // No transitions at all: the types, not the footer, as the library does.
  EXPECT_EQ(ZoneOffsetAt(ZoneFile({}, {{-7200, false}}, "<+05>-5"), t1), -7200);
}

// The date is the local one, the day counted down at midnight on either side
// of the epoch.
TEST(LocalZoneTest, LocalDateCountsFromLocalMidnight) {
  const std::string west = ZoneFile({}, {{-3600, false}}, "");
  const std::string east = ZoneFile({}, {{14 * 3600, false}}, "");
  struct Case {
    const std::string* zone;
    int64_t moment;
    CivilDate date;
  } cases[] = {
      {&west, 0, {1969, 12, 31}},
      {&west, 3600, {1970, 1, 1}},
      {&west, UtcMoment(2027, 7, 4, 0, 59, 59), {2027, 7, 3}},
      {&east, UtcMoment(2027, 7, 3, 10, 0, 0), {2027, 7, 4}},
      {&east, -14 * 3600 - 1, {1969, 12, 31}},
  };
  for (const Case& c : cases) {
    const std::optional<CivilDate> date = LocalDateAt(*c.zone, c.moment);
    ASSERT_TRUE(date) << c.moment;
    EXPECT_EQ(date->year, c.date.year) << c.moment;
    EXPECT_EQ(date->month, c.date.month) << c.moment;
    EXPECT_EQ(date->day, c.date.day) << c.moment;
  }
  EXPECT_EQ(LocalDateAt("not a zone file", 0).has_value(), false);
}

TEST(LocalZoneTest, DamagedOrUnusualFilesAreLeftToTheLibrary) {
  const int64_t t1 = UtcMoment(2000, 1, 1);
  const std::string good = ZoneFile({{t1, 0}}, {{3600, false}}, "CET-1");
  ASSERT_EQ(ZoneOffsetAt(good, t1), 3600);
  // Every file cut short, even only its footer's last line end.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(ZoneOffsetAt(good.substr(0, length), t1), std::nullopt) << length;
  }
  EXPECT_EQ(ZoneOffsetAt(ZoneFile({{t1, 0}}, {{3600, false}}, "CET-1", '\0'), t1), std::nullopt);
  EXPECT_EQ(ZoneOffsetAt(ZoneFile({{t1, 0}}, {{3600, false}}, "CET-1", '2', 1), t1), std::nullopt);
  EXPECT_EQ(ZoneOffsetAt(ZoneFile({{t1, 5}}, {{3600, false}}, ""), t1), std::nullopt);
  EXPECT_EQ(ZoneOffsetAt(ZoneFile({{t1, 0}}, {}, ""), t1), std::nullopt);
  EXPECT_EQ(ZoneOffsetAt(ZoneFile({{t1, 0}}, {{3600, false}}, "EST5EDT"), t1), std::nullopt);
  std::string huge_count = good;
  huge_count[44 + 7 + 32] = '\x7f';  // the transition count of the 64-bit block
  EXPECT_EQ(ZoneOffsetAt(huge_count, t1), std::nullopt);
}

TEST(LocalZoneTest, ZoneFileFollowsTzAndTzdir) {
  struct Case {
    const char* tz;
    const char* tzdir;
    const char* path;
  } cases[] = {
      {nullptr, nullptr, "/etc/localtime"},
      {nullptr, "/elsewhere", "/etc/localtime"},
      {"Europe/Oslo", nullptr, "/usr/share/zoneinfo/Europe/Oslo"},
      {":Europe/Oslo", "", "/usr/share/zoneinfo/Europe/Oslo"},
      {"Europe/Oslo", "/zones", "/zones/Europe/Oslo"},
      {":/etc/localtime", nullptr, "/etc/localtime"},
      {"/tmp/zone", "/zones", "/tmp/zone"},
      {"", nullptr, ""},
      {":", nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoneFileFor(c.tz, c.tzdir), c.path) << (c.tz ? c.tz : "(unset)");
  }
}

TEST(LocalZoneTest, AZoneThatIsNoRegularFileIsNotOpenedAndTheZoneIsUtc) {
  const ScopedTempDir dir("tolvenar-zone");
  const std::string fifo = dir.PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", dir.PathOf("link").c_str()), 0);
  const std::filesystem::path regular = kZoneDir / "Europe" / "Berlin";
  const ScopedTz restored("UTC0");  // puts the tests' own zone back afterwards
  struct Case {
    std::string tz;
    bool read;  // a regular file is read and TZ left alone
  } const cases[] = {{fifo, false},
                     {":" + fifo, false},
                     {dir.PathOf("link"), false},
                     {dir.path(), false},
                     {regular.string(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    if (c.read && !std::filesystem::is_regular_file(regular)) continue;  // no tzdata
    for (const bool reading : {true, false}) {
      setenv("TZ", c.tz.c_str(), 1);
      alarm(10);  // a wait on the FIFO ends the test
      if (reading) {
        EXPECT_EQ(ReadLocalZone().has_value(), c.read);
      } else {
        AvoidIrregularZoneFile();
      }
      alarm(0);
      EXPECT_STREQ(std::getenv("TZ"), c.read ? c.tz.c_str() : "UTC0");
    }
  }
}

}  // namespace
}  // namespace tolvenar
