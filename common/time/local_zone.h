#pragma once
// The local time zone's offset from UTC, read straight from the zone file
// (TZif, version 2 or later) that the C library itself would read.
//
// The login report needs only today's local date, and the C library's first
// localtime call costs about 4% of the whole report run (stdio, two stats, a
// seek, its tables). This reader opens the same file once and looks up
// one moment. Wherever it is unsure (a TZ value naming no file, a version 1 or
// leap-second file, a damaged file, a rule it does not know) it answers
// nullopt, and the caller asks the C library instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/time/calendar.h"

namespace tolvenar {

/// The file that the C library reads for the TZ value `tz` (nullptr when TZ is
/// unset), with the zone directory `tzdir` (the TZDIR value, nullptr when
/// unset); empty where TZ is empty or only a colon, which this reader leaves
/// to the C library.
std::string ZoneFileFor(const char* tz, const char* tzdir);

/// Seconds east of UTC in force at `moment` (seconds since the epoch) by the
/// zone data `tzif`; nullopt where the data is not a version 2+ TZif file
/// without leap seconds, or is cut short.
std::optional<int64_t> ZoneOffsetAt(std::string_view tzif, int64_t moment);

/// Seconds east of UTC in force at `moment` by a POSIX TZ rule such as
/// "CET-1CEST,M3.5.0,M10.5.0/3"; nullopt where the rule cannot be read.
std::optional<int64_t> RuleOffsetAt(std::string_view rule, int64_t moment);

/// The content of the zone file named by the environment's TZ and TZDIR;
/// nullopt where there is none to read (the C library must answer then). A
/// file that is not a regular file (a FIFO, a terminal, a directory) is not
/// read, and the run's zone becomes UTC as for a file that does not exist (TZ
/// is set to "UTC0"), so that the C library does not wait on it either.
std::optional<std::string> ReadLocalZone();

/// Makes the run's zone UTC (TZ "UTC0") when the zone file of TZ and TZDIR
/// exists but is not a regular file, as ReadLocalZone does, without reading
/// any: for a program that asks only the C library. Call it while the program
/// has one thread, before the first local time.
void AvoidIrregularZoneFile();

/// The local date at `moment` by the zone data `tzif`; nullopt where
/// ZoneOffsetAt has no offset.
std::optional<CivilDate> LocalDateAt(std::string_view tzif, int64_t moment);

}  // namespace tolvenar
