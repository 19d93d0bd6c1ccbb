// The reminder report: every event due today or within the next days.

#include <string>
#include <vector>

#include "common/storage/event_wording.h"
#include "reminder/program.h"

namespace tolvenar {

namespace {

/// Day numbers of the 366-day calendar around the end of February.
constexpr DayNumber kFebruary24 = 55;
constexpr DayNumber kFebruary28 = 59;
constexpr DayNumber kFebruary29 = 60;
/// How many days ahead the report looks, and one more where February is short.
constexpr int kLookAhead = 5;
/// The last day number; the day after it is day 1 again.
constexpr DayNumber kLastDayNumber = 366;

/// The day offset days after today, in the 366-day calendar.
int TargetDay(DayNumber today, int offset) {
  const int target = today + offset;
  return target > kLastDayNumber ? target - kLastDayNumber : target;
}

}  // namespace

void Program::ReportDueEvents(DayNumber today) {
  bool found = false;
  // The calendar always holds February 29; in other years the days from
  // February 24 to 28 look one day further ahead to reach as far into March.
  const bool short_february = !leap_year_;
  const bool late_february = today >= kFebruary24 && today <= kFebruary28;
  const int look_ahead = short_february && late_february ? kLookAhead + 1 : kLookAhead;

  // The report only reads the events: it keeps, in file order, the few that
  // fall on the days it looks at, as the file goes by, and builds no table.
  std::vector<EventLine> events;
  events.reserve(16);
  ScanEventLines(
      con_.files(), [this] { FirstUse(); },
      [&](const EventLineView& line) {
        // The only offset at which the line's day can come up.
        int offset = line.day_number - today;
        if (offset < 0) offset += kLastDayNumber;
        if (offset <= look_ahead && TargetDay(today, offset) == line.day_number) {
          events.push_back(
              {line.day_number, std::string(line.event_text), std::string(line.person_text)});
        }
      });

  for (int offset = look_ahead; offset >= 0; --offset) {
    const int target = TargetDay(today, offset);
    for (const EventLine& record : events) {
      if (record.day_number != target) continue;
      int days_left = offset;
      if (short_february) {
        if (today >= kFebruary24 && today <= kFebruary29 && target == kFebruary29) continue;
        if (late_february && target > kFebruary29) days_left = offset - 1;
      }
      found = true;

      const EventWording wording = WordingFor(record.event_text);
      con_.PrintText("", true);
      con_.PrintText(days_left == 1 ? "There is " : "There are ", false);
      con_.PrintNumber(days_left, false);
      con_.PrintText(days_left == 1 ? " day remaining before" : " days remaining before", true);
      con_.PrintText(wording.before, false);
      con_.PrintText(record.event_text, false);
      con_.PrintText(wording.after, false);
      con_.PrintText(record.person_text, true);
    }
  }

  if (!found) {
    con_.PrintText("I have nothing to report today.", true);
    if (beep_ == BeepFlag::kAsked) beep_ = BeepFlag::kNothingDue;
  }

  if (beep_ == BeepFlag::kAsked) {
    con_.PlayTune("MB o5 l8 ff P32 ff P8 ff p32 ff p2");
    beep_ = BeepFlag::kPlayed;
    WaitForKey();
  } else if (beep_ == BeepFlag::kNothingDue) {
    con_.PlayTune("o5 l8 ff p32 ff p2");
  }
}

}  // namespace tolvenar
