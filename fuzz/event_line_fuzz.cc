// The event-line reader and the write/read round trip: any line is taken apart
// or named as bad without a crash, and RecordRoundTrips says truly whether a
// record's line loads back as it was written.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "testing/fakes.h"

namespace tolvenar {
namespace {

/// Puts the record's line into a file as the only line and loads the file.
bool LoadsBackUnchanged(const EventRecord& record) {
  MemoryFileSystem files;
  files.Put(std::string(kEventFileName), FormatEventLine(record));
  EventTable loaded;
  try {
    LoadEvents(files, loaded, nullptr);
  } catch (const Failure& failure) {
    // Line ends in the texts split the line, into more than the table holds perhaps.
    FUZZ_CHECK(failure.kind() == FailureKind::kDataFile ||
               failure.kind() == FailureKind::kTooManyEvents);
    return false;
  }
  return loaded.count == 1 && loaded[1].day_number == record.day_number &&
         loaded[1].event_text == record.event_text && loaded[1].person_text == record.person_text;
}

/// True when WriteEvents stores the record; a refusal leaves the file alone.
bool WriteStores(const EventRecord& record) {
  MemoryFileSystem files;
  EventTable table;
  table[1] = record;
  table.count = 1;
  try {
    WriteEvents(files, table, {1, 1});
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kDataFile);
    FUZZ_CHECK(files.writes == 0);
    return false;
  }
  return true;
}

void CheckRoundTrip(const EventRecord& record) {
  const bool round_trips = RecordRoundTrips(record);
  FUZZ_CHECK(round_trips == LoadsBackUnchanged(record));
  FUZZ_CHECK(round_trips == WriteStores(record));
}

}  // namespace
}  // namespace tolvenar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<EventLine> parsed = ParseEventLine(line, &error);
  FUZZ_CHECK(parsed || !error.empty());
  if (parsed) {
    FUZZ_CHECK(parsed->event_text.size() + parsed->person_text.size() < size);
    CheckRoundTrip({parsed->day_number, "", parsed->event_text, parsed->person_text});
  }

  // A record made from the bytes: mostly day numbers near the valid range.
  FuzzedDataProvider provider(data, size);
  EventRecord record;
  record.day_number = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<int16_t>(-120, 1100)
                                             : provider.ConsumeIntegral<int16_t>();
  record.event_text = provider.ConsumeRandomLengthString(120);
  record.person_text = provider.ConsumeRemainingBytesAsString();
  CheckRoundTrip(record);
  return 0;
}
