// The loader: any file either loads or fails with a Failure that names what
// is wrong, and a file that loaded, sorted and saved as a run saves it, loads
// again to the same records.

#include <cstdint>
#include <string>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "fuzz/fuzz_check.h"
#include "testing/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvenar;
  MemoryFileSystem files;
  files.Put(std::string(kEventFileName), std::string(reinterpret_cast<const char*>(data), size));
  EventTable table;
  try {
    LoadEvents(files, table, nullptr);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.kind() == FailureKind::kDataFile ||
               failure.kind() == FailureKind::kTooManyEvents);
    return 0;
  }
  FUZZ_CHECK(table.count >= 0 && table.count <= kMaxEvents);

  SortEvents(table);
  for (int i = 1; i < table.count; ++i) FUZZ_CHECK(table[i].day_number <= table[i + 1].day_number);
  try {
    WriteEvents(files, table, {1, table.count});
  } catch (const Failure& failure) {
    // A record that could not be written back is refused before the file changes.
    FUZZ_CHECK(failure.kind() == FailureKind::kDataFile);
    FUZZ_CHECK(files.writes == 0);
    return 0;
  }

  EventTable again;
  LoadEvents(files, again, nullptr);  // a Failure here ends the run: the saved file is bad
  FUZZ_CHECK(again.count == table.count);
  for (int i = 1; i <= table.count; ++i) {
    FUZZ_CHECK(again[i].day_number == table[i].day_number);
    FUZZ_CHECK(again[i].event_text == table[i].event_text);
    FUZZ_CHECK(again[i].person_text == table[i].person_text);
  }
  return 0;
}
