#pragma once
// The event table, the line format of the event file, and the operations that
// read, rewrite and sort the file.
//
// One line per record, ended by CR LF: the day number, a comma, the event text
// in double quotes, a comma, the person text in double quotes. No escaping.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/storage/file_system.h"
#include "common/time/calendar.h"

namespace tolvenar {

/// The most records the table holds (indices 1 to kMaxEvents).
inline constexpr int kMaxEvents = 400;

/// One event.
struct EventRecord {
  DayNumber day_number = 0;
  std::string date_text;    ///< "03/07" or "ERROR"; never stored in the file
  std::string event_text;   ///< "birthday", "anniversary", "taxes" or the user's words
  std::string person_text;  ///< whose event it is
};

/// The one in-memory table of events: records at indices 1 to count. The
/// records are made when the table is first indexed, so a run that never
/// uses the table (the report reads the file in place) does not build them.
struct EventTable {
  int16_t count = 0;    ///< number of records
  int16_t current = 0;  ///< the record being added or edited

  EventTable() = default;
  EventTable(const EventTable& other) : count(other.count), current(other.current) {
    if (other.records_) records_ = std::make_unique<RecordArray>(*other.records_);
  }
  EventTable& operator=(const EventTable& other) {
    if (this != &other) *this = EventTable(other);
    return *this;
  }
  EventTable(EventTable&&) noexcept = default;
  EventTable& operator=(EventTable&&) noexcept = default;

  /// The record at index 0 to kMaxEvents (0 is never used); std::out_of_range otherwise.
  EventRecord& operator[](int index) { return Records().at(index); }
  const EventRecord& operator[](int index) const { return Records().at(index); }

 private:
  using RecordArray = std::array<EventRecord, kMaxEvents + 1>;
  /// The records, made on first use.
  RecordArray& Records() const {
    if (!records_) records_ = std::make_unique<RecordArray>();
    return *records_;
  }
  mutable std::unique_ptr<RecordArray> records_;
};

/// An inclusive range of table indices; empty when first > last.
struct IndexRange {
  int first = 1;
  int last = 0;
};

/// The fields a file line holds.
struct EventLine {
  DayNumber day_number = 0;
  std::string event_text;
  std::string person_text;
  bool operator==(const EventLine&) const = default;
};

/// The event text that a one-letter type code stands for: "A" or "a"
/// "anniversary", "B" or "b" "birthday", "T" or "t" "taxes"; nullopt for any
/// other character.
std::optional<std::string_view> EventTypeWord(char code);

/// Takes one line (without its line end) apart. On a line that does not follow
/// the format, returns nullopt and puts what is wrong into *error.
std::optional<EventLine> ParseEventLine(std::string_view line, std::string* error);

/// The file line of a record, CR LF included.
std::string FormatEventLine(const EventRecord& record);

/// True when the record's line, read back by LoadEvents's own reader, gives
/// exactly its day number, event text and person text again. A record for
/// which this is false must not be stored: the file would not load back as it
/// was written.
bool RecordRoundTrips(const EventRecord& record);

/// Called when the event file does not exist; when it returns, the opening is
/// tried again. It may also end the program (by throwing).
using MissingFileHandler = std::function<void()>;

/// The fields of a file line as parts of the file's text.
struct EventLineView {
  DayNumber day_number = 0;
  std::string_view event_text;
  std::string_view person_text;
};

/// Reads the event file a piece at a time and calls each_line with every line
/// taken apart, in file order; its texts are valid only during the call. A
/// missing file, a bad line and too many lines are handled as LoadEvents
/// handles them, the failures thrown once every line has been counted: a
/// caller keeps nothing it was given before a failure. Returns true when the
/// file ends in the middle of a line (it is not empty and its last byte is no
/// line feed), as a file cut short does.
bool ScanEventLines(FileSystem& files, const MissingFileHandler& on_missing,
                    const std::function<void(const EventLineView&)>& each_line);

/// Reads the whole event file into records 1 to count. A missing file calls
/// on_missing (and then tries again); without a handler it throws Failure
/// kMissingFile. A bad line throws Failure kDataFile naming its line number; a
/// file of more than kMaxEvents lines throws Failure kTooManyEvents. Returns
/// what ScanEventLines returns: whether the file ends in the middle of a line.
bool LoadEvents(FileSystem& files, EventTable& table, const MissingFileHandler& on_missing);

/// Rewrites the whole event file (atomically) with the records of the first
/// range, then of the second, in ascending order. The table is not changed. A
/// record for which RecordRoundTrips is false, or a file that would be larger
/// than kMaxFileSize, throws Failure kDataFile, and the file is left as it was.
void WriteEvents(FileSystem& files, const EventTable& table, IndexRange first,
                 IndexRange second = {});

/// The spans the sort uses for a count of records, largest first.
std::vector<int> SortSpans(int count);

/// Sorts records 1 to count by day number by exchanging day number, event text
/// and person text (date texts stay where they are). Records of the same day
/// may change their order. after_span, when given, is called after each span
/// of SortSpans(count) has been sorted.
void SortEvents(EventTable& table, const std::function<void()>& after_span = {});

}  // namespace tolvenar
