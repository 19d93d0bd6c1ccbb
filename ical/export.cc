#include "ical/export.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>

#include "common/time/calendar.h"
#include "ical/calendar_format.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

/// 64-bit FNV-1a: a hash whose value never changes between builds or machines.
class StableHash {
 public:
  void Add(std::string_view text) {
    for (char c : text) {
      value_ ^= static_cast<unsigned char>(c);
      value_ *= 0x100000001b3ULL;
    }
    // A separator, so that "ab" + "c" and "a" + "bc" differ.
    value_ ^= 0xFF;
    value_ *= 0x100000001b3ULL;
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

/// Adds the property that holds the record's texts, percent-encoded so that no
/// quoting rules of any reader can change them.
void AddRecordTexts(icalcomponent* event, const EventRecord& record) {
  const std::string value = PercentEncode(Cp437TextToUtf8(record.event_text)) + "/" +
                            PercentEncode(Cp437TextToUtf8(record.person_text));
  icalproperty* property = icalproperty_new_x(value.c_str());
  icalproperty_set_x_name(property, kRecordProperty);
  icalcomponent_add_property(event, property);
}

/// A display alarm a number of days before the all-day start of an event
/// (0: on the day), saying the event's summary.
icalcomponent* DisplayAlarm(int days_before, const std::string& summary) {
  icalcomponent* alarm = icalcomponent_new_valarm();
  icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
  icaltriggertype trigger{};
  trigger.time = icaltime_null_time();
  trigger.duration = icaldurationtype_null_duration();
  trigger.duration.is_neg = days_before > 0 ? 1 : 0;
  trigger.duration.days = static_cast<unsigned int>(days_before);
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

ExportResult ExportCalendar(const EventTable& table, std::time_t now) {
  ExportResult result;
  ComponentPtr calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));

  const icaltimetype stamp = icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone());
  icalrecurrencetype yearly;
  icalrecurrencetype_clear(&yearly);
  yearly.freq = ICAL_YEARLY_RECURRENCE;

  std::map<std::tuple<DayNumber, std::string, std::string>, int> seen;
  for (int index = 1; index <= table.count; ++index) {
    const EventRecord& record = table[index];
    const std::string date = DayNumberToDate(record.day_number);
    if (date == "ERROR") {
      ++result.left_out;
      continue;
    }
    const int occurrence = seen[{record.day_number, record.event_text, record.person_text}]++;

    icaltimetype start = icaltime_null_date();
    start.year = kCalendarYear;
    start.month = (date[0] - '0') * 10 + (date[1] - '0');
    start.day = (date[3] - '0') * 10 + (date[4] - '0');

    icalcomponent* event = icalcomponent_new_vevent();
    icalcomponent_add_property(event, icalproperty_new_uid(EventUid(record, occurrence).c_str()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(event, icalproperty_new_dtstart(start));
    icalcomponent_add_property(event, icalproperty_new_rrule(yearly));
    // Without the blank after an event of no person, which readers drop anyway.
    const std::string summary =
        Cp437TextToUtf8(TrimBlanks(EventWording(record.event_text, record.person_text)));
    icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
    // A reminder of a day does not make anyone busy.
    icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    AddRecordTexts(event, record);
    // A phone that syncs the calendar reminds as the report does: from five
    // days before, and on the day.
    icalcomponent_add_component(event, DisplayAlarm(kAlarmDaysBefore, summary));
    icalcomponent_add_component(event, DisplayAlarm(0, summary));
    icalcomponent_add_component(calendar.get(), event);
    ++result.exported;
  }

  char* text = icalcomponent_as_ical_string_r(calendar.get());
  result.calendar = text;
  icalmemory_free_buffer(text);
  return result;
}

}  // namespace tolvenar::ical
