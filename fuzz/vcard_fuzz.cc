// The vCard reader: any text is taken apart into events or refused with a
// Failure, without a crash, and every record it gives is one the event file
// reads back.

#include <libical/ical.h>

#include <cstdint>
#include <string_view>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "ical/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  icalerror_set_errors_are_fatal(0);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const ical::CalendarEvent& event : ical::ReadContacts(text, "fuzz.vcf").events) {
      FUZZ_CHECK(event.record.has_value() == event.problem.empty());
      if (event.record) {
        FUZZ_CHECK(RecordRoundTrips(*event.record));
        FUZZ_CHECK(event.record->day_number >= 1 && event.record->day_number <= 366);
      }
    }
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kFile);
  }
  return 0;
}
