#include "updater/updater.h"

#include <array>
#include <string_view>

#include "common/base/failure.h"
#include "common/base/shared_texts.h"
#include "common/time/calendar.h"

namespace tolvenar {

namespace {

/// The range of old day numbers of one month, both ends included; the day of
/// the month is the number less the base.
struct OldMonth {
  int first;
  int last;
  int base;
};

/// The old ranges of January to December. The numbers between them (32, 62,
/// 63, 125, 187, 280, 342) and those outside 1..373 belong to no month.
constexpr std::array<OldMonth, 12> kOldMonths = {{
    {1, 31, 0},
    {33, 61, 32},
    {64, 94, 63},
    {95, 124, 94},
    {126, 156, 125},
    {157, 186, 156},
    {188, 218, 187},
    {219, 249, 218},
    {250, 279, 249},
    {281, 311, 280},
    {312, 341, 311},
    {343, 373, 342},
}};

constexpr std::string_view kUnknownLine = "This event was listed as UNKNOWN in the old system.";
constexpr std::string_view kPersonLead = "It was for ";
constexpr std::string_view kDescriptionQuestion = "What do you want it to read as?";
/// The bracket line's "]" stands where a description of 35 characters ends.
constexpr std::string_view kDescriptionPrompt = "Your description may go to the bracket: ";
static_assert(kDescriptionPrompt.size() + 35 == kBracketColumn);

/// The column of the progress mark on row 1.
constexpr int kProgressColumn = 78;

/// The failure of a run that finds no data file.
Failure FileNotFound() {
  return Failure(FailureKind::kMissingFile, "File not found: " + std::string(kEventFileName));
}

}  // namespace

void OldDayNumberToDate(OldDayNumber old_number, std::string& date_text) {
  for (size_t month = 1; month <= kOldMonths.size(); ++month) {
    const OldMonth& range = kOldMonths[month - 1];
    if (old_number < range.first || old_number > range.last) continue;
    const int day = old_number - range.base;
    date_text = MonthDayText(static_cast<int>(month), day);
    return;
  }
  date_text = "ERROR";
}

bool IsOldFormat(const EventTable& table) {
  return table.count >= 1 && table[1].event_text.size() == 1;
}

std::optional<int> FirstConvertedEvent(const EventTable& table) {
  for (int index = 1; index <= table.count; ++index) {
    const std::string& text = table[index].event_text;
    for (char code : {'A', 'B', 'T'}) {
      if (text == *EventTypeWord(code)) return index;
    }
  }
  return std::nullopt;
}

void Updater::LoadEvents() {
  try {
    tolvenar::LoadEvents(con.files(), table, {});
  } catch (const Failure& failure) {
    if (failure.kind() != FailureKind::kMissingFile) throw;
    throw FileNotFound();
  }
}

void Updater::WriteEvents() { tolvenar::WriteEvents(con.files(), table, {1, table.count}); }

std::string Updater::AskDescription(int index) {
  con.PrintText(kUnknownLine, true);
  con.PrintText(kPersonLead, false);
  con.PrintText(table[index].person_text, true);
  for (;;) {
    con.PrintText(BracketLine(kDescriptionQuestion), true);
    std::optional<std::string> typed = con.AskText(kDescriptionPrompt);
    if (!typed) continue;  // refused: the question is asked again
    std::string answer = std::move(*typed);
    EventRecord record = table[index];
    record.event_text = answer;
    if (RecordRoundTrips(record)) return answer;
    con.PrintText(kCannotStore, true);
  }
}

void Updater::ConvertEventCodes() {
  if (!IsOldFormat(table)) return;
  for (int index = 1; index <= table.count; ++index) {
    EventRecord& record = table[index];
    std::optional<std::string_view> word;
    if (record.event_text.size() == 1) word = EventTypeWord(record.event_text[0]);
    record.event_text = word ? std::string(*word) : AskDescription(index);
  }
  ConvertedFlag = 1;
}

void Updater::RenumberEvents() {
  for (int index = 1; index <= table.count; ++index) {
    EventRecord& record = table[index];
    OldDayNumberToDate(record.day_number, record.date_text);
    // "ERROR" names no month, so a number of no month stays as it was.
    DateToDayNumber(record.date_text, record.day_number);
  }
}

void Updater::PrintWrapped(std::string_view line) {
  // A word that does not fit in the rest of the row starts the next one; the
  // blank before it is left out.
  for (size_t at = 0; at <= line.size();) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(at, end - at);
    if (at > 0) {
      const size_t col = static_cast<size_t>(con.screen().CursorCol());
      if (col + word.size() > static_cast<size_t>(kScreenCols)) {
        con.PrintText("", true);
      } else if (col > 1) {
        con.PrintText(" ", false);
      }
    }
    con.PrintText(word, false);
    at = end + 1;
  }
  con.PrintText("", true);
}

void Updater::ProgressMark() {
  con.Locate(1, kProgressColumn);
  con.PrintText(" ", true);
}

void Updater::SortAndSave() {
  con.PrintText(kSortingLine, true);
  SortEvents(table, [this] { ProgressMark(); });
  WriteEvents();
}

void Updater::Run() {
  // Without a data file there is nothing to lock: the directory is left as it was.
  if (!con.files().Read(kEventFileName)) throw FileNotFound();
  // Held to the end of the run, so that no writing run of the reminder changes
  // the file between the rewrites.
  if (!con.files().LockForWriting()) {
    throw Continued(HeldByAnotherRun(kEventFileName), "; nothing was changed.");
  }
  ConvertedFlag = 0;
  LoadEvents();
  if (!IsOldFormat(table)) {
    // A current file's numbers must not be converted again: that would move
    // every date from February on.
    con.PrintText(table.count == 0
                      ? "TOLVENAR.DAT holds no events; nothing was changed."
                      : "TOLVENAR.DAT is already in the current format; nothing was changed.",
                  true);
    return;
  }
  // A file that opens with a one-letter description of the user's own passes
  // the test too; a word the converter writes shows that it is current.
  if (std::optional<int> converted = FirstConvertedEvent(table)) {
    const EventRecord& record = table[*converted];
    PrintWrapped("TOLVENAR.DAT already holds converted events (\"" + record.event_text + "\" for " +
                 record.person_text + "); nothing was changed.");
    return;
  }
  // The converted table is written once, at the end. Written step by step, a
  // run cut short after the new texts but before the new day numbers would
  // leave a file that a second run takes for the current format, with every
  // date from February on one day off. Every typed text has passed the file's
  // round trip, so the table is what reading the steps back would give.
  ConvertEventCodes();
  RenumberEvents();
  SortAndSave();
}

int RunUpdate(Console& console) {
  Updater updater(console);
  updater.Run();
  return 0;
}

}  // namespace tolvenar
