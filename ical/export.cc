#include "ical/export.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

#include "common/storage/event_wording.h"
#include "common/time/calendar.h"
#include "ical/calendar_format.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

/// Adds the property that holds the record's texts, their ASCII
/// percent-encoded so that no quoting rules of any reader can change them.
/// Their other characters stay as they are (a third of the bytes), so that
/// the calendar of every event file within its bound stays within what an
/// import reads.
void AddRecordTexts(icalcomponent* event, const EventRecord& record) {
  const std::string value = PercentEncode(Cp437TextToUtf8(record.event_text), true) + "/" +
                            PercentEncode(Cp437TextToUtf8(record.person_text), true);
  icalproperty* property = icalproperty_new_x(value.c_str());
  icalproperty_set_x_name(property, kRecordProperty);
  icalcomponent_add_property(event, property);
}

/// The hour of the day at which the alarms go off, local time.
constexpr int kAlarmHour = 9;

/// A display alarm at kAlarmHour on the day a number of days before the
/// all-day start of an event (0: on the day), saying the event's summary. An
/// all-day start is a local date, so the trigger's offset from it is local
/// time too: 5 days before at 09:00 is 4 days and 15 hours before the start.
icalcomponent* DisplayAlarm(int days_before, const std::string& summary) {
  icalcomponent* alarm = icalcomponent_new_valarm();
  icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
  icaltriggertype trigger{};
  trigger.time = icaltime_null_time();
  trigger.duration = icaldurationtype_null_duration();
  const int offset_hours = kAlarmHour - 24 * days_before;
  trigger.duration.is_neg = offset_hours < 0 ? 1 : 0;
  const int magnitude = offset_hours < 0 ? -offset_hours : offset_hours;
  trigger.duration.days = static_cast<unsigned int>(magnitude / 24);
  trigger.duration.hours = static_cast<unsigned int>(magnitude % 24);
  icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
  icalcomponent_add_property(alarm, icalproperty_new_description(summary.c_str()));
  return alarm;
}

}  // namespace

std::string EventUid(const EventRecord& record, int occurrence) {
  StableHash hash;
  hash.Add(std::to_string(record.day_number));
  hash.Add(record.event_text);
  hash.Add(record.person_text);
  hash.Add(std::to_string(occurrence));
  char uid[40];
  std::snprintf(uid, sizeof uid, "%016llx@tolvenar", static_cast<unsigned long long>(hash.value()));
  return uid;
}

ComponentPtr NewExportCalendar() {
  ComponentPtr calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  return calendar;
}

ComponentPtr EventComponent(const EventRecord& record, const std::string& uid, std::time_t now) {
  const std::optional<MonthDay> date = MonthDayOf(record.day_number);
  if (!date) return nullptr;
  icaltimetype start = icaltime_null_date();
  start.year = kCalendarYear;
  start.month = date->month;
  start.day = date->day;
  const icaltimetype stamp = icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone());
  icalrecurrencetype yearly;
  icalrecurrencetype_clear(&yearly);
  yearly.freq = ICAL_YEARLY_RECURRENCE;

  ComponentPtr event(icalcomponent_new_vevent());
  icalcomponent_add_property(event.get(), icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(event.get(), icalproperty_new_dtstamp(stamp));
  icalcomponent_add_property(event.get(), icalproperty_new_dtstart(start));
  icalcomponent_add_property(event.get(), icalproperty_new_rrule(yearly));
  // Without the blank after an event of no person, which readers drop anyway.
  const std::string summary =
      Cp437TextToUtf8(TrimBlanks(EventWords(record.event_text, record.person_text)));
  icalcomponent_add_property(event.get(), icalproperty_new_summary(summary.c_str()));
  // A reminder of a day does not make anyone busy.
  icalcomponent_add_property(event.get(), icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
  AddRecordTexts(event.get(), record);
  // A phone that syncs the calendar reminds as the report does: from five
  // days before, and on the day.
  icalcomponent_add_component(event.get(), DisplayAlarm(kAlarmDaysBefore, summary));
  icalcomponent_add_component(event.get(), DisplayAlarm(0, summary));
  return event;
}

std::string CalendarText(icalcomponent* calendar) {
  char* text = icalcomponent_as_ical_string_r(calendar);
  std::string result = text;
  icalmemory_free_buffer(text);
  return result;
}

ExportResult ExportCalendar(const EventTable& table, std::time_t now) {
  ExportResult result;
  ComponentPtr calendar = NewExportCalendar();
  std::map<std::tuple<DayNumber, std::string, std::string>, int> seen;
  for (int index = 1; index <= table.count; ++index) {
    const EventRecord& record = table[index];
    if (!IsDate(record.day_number)) {
      ++result.left_out;
      continue;
    }
    const int occurrence = seen[{record.day_number, record.event_text, record.person_text}]++;
    ComponentPtr event = EventComponent(record, EventUid(record, occurrence), now);
    icalcomponent_add_component(calendar.get(), event.release());
    ++result.exported;
  }
  result.calendar = CalendarText(calendar.get());
  return result;
}

}  // namespace tolvenar::ical
