#pragma once
// The converter of event files written by the earlier release: one-letter
// event codes become the words the reminder uses, events of no known type get
// a description typed by the user, the old day numbers become the numbers of
// the fixed 366-day year, and the file is left sorted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/storage/event_file.h"

namespace tolvenar {

/// A day number of the earlier release: each month has a range of its own, with
/// numbers between the ranges that belong to no month.
using OldDayNumber = int16_t;

/// The month/day text ("02/13") of an old day number, or "ERROR" when the
/// number belongs to no month. Always overwrites date_text.
void OldDayNumberToDate(OldDayNumber old_number, std::string& date_text);

/// True when the table holds a file of the earlier release: the event text of
/// record 1 is exactly one character long. An empty table is not old.
bool IsOldFormat(const EventTable& table);

/// The index of the first record whose event text is one of the words the
/// converter writes ("anniversary", "birthday", "taxes"), which the earlier
/// release stored as letter codes; nullopt when there is none.
std::optional<int> FirstConvertedEvent(const EventTable& table);

/// One run of the converter on the event file of the console's directory.
class Updater {
 public:
  explicit Updater(Console& console) : con(console) {}

  /// The whole conversion, from the first load to the sorted file. Returns
  /// normally after a complete run or when there is nothing to convert; throws
  /// Failure when the file is missing, cannot be taken apart or written.
  void Run();

  /// Turns the letter codes into words and asks for a description of every
  /// other event, then rewrites the file (old day numbers, new texts) and sets
  /// ConvertedFlag. Does nothing unless the table is of the old format.
  void ConvertEventCodes();
  /// Renumbers every record from its old day number and rewrites the file in
  /// file order.
  void RenumberEvents();
  /// Reloads, sorts and rewrites the file, with a progress mark after each span.
  void SortAndSave();

  Console& con;
  EventTable table;
  /// 1 once ConvertEventCodes has rewritten the file.
  int16_t ConvertedFlag = 0;

 private:
  /// Asks for the description of the event of no known type at index.
  std::string AskDescription(int index);
  /// Loads the event file; a missing file is reported as "File not found".
  void LoadEvents();
  /// Rewrites the event file with records 1 to count.
  void WriteEvents();
  /// Prints a line longer than a row broken at blanks, and ends the row.
  void PrintWrapped(std::string_view line);
  /// The blank at row 1, column 78 that shows the sort is under way.
  void ProgressMark();
};

/// Runs the converter on a console; returns the exit status.
int RunUpdate(Console& console);

}  // namespace tolvenar
