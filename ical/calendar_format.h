#pragma once
// What the export writes into a calendar beside the standard properties, and
// an owner for the components libical hands out.

#include <libical/ical.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/base/unique_fd.h"

namespace tolvenar::ical {

/// The year of every exported date: a leap year, so that February 29 exists.
inline constexpr int kCalendarYear = 2000;
/// How many days before an event its first alarm comes: the report's
/// farthest day ahead.
inline constexpr int kAlarmDaysBefore = 5;
/// The product identifier of the exported calendars.
inline constexpr const char* kProductId = "-//TOLVENAR//tolvenar-ical 1.0//EN";
/// The record's event text and person text, each as percent-encoded UTF-8,
/// with a "/" between them ("birthday/Ann%20Lee"), so that an import gets the
/// exact record back where the summary alone is ambiguous. Never empty: readers
/// drop an X- property without a value.
inline constexpr const char* kRecordProperty = "X-TOLVENAR-RECORD";

/// Frees a libical component tree.
struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
/// A libical component tree with one owner.
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

/// Sends what libical prints on standard error to /dev/null while it lives:
/// the programs say in their own words what was wrong with a calendar. One
/// made while another lives changes nothing, so that a run over many files
/// redirects once.
class LibraryChatterSilenced {
 public:
  LibraryChatterSilenced();
  ~LibraryChatterSilenced();
  LibraryChatterSilenced(const LibraryChatterSilenced&) = delete;
  LibraryChatterSilenced& operator=(const LibraryChatterSilenced&) = delete;

 private:
  UniqueFd saved_;  ///< standard error as it was, put back at the end
};

}  // namespace tolvenar::ical
