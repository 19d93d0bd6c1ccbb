#pragma once
// The events of an iCalendar calendar as records of the event table.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/failure.h"
#include "common/storage/event_file.h"
#include "ical/summary_wording.h"
#include "ical/text.h"

namespace tolvenar::ical {

/// The most bytes of a calendar an import reads: far beyond any calendar of
/// birthdays, and a bound on what a device or a broken pipe can cost.
inline constexpr size_t kMaxCalendarSize = 64 * 1024 * 1024;
/// How the manual and the messages name kMaxCalendarSize.
inline constexpr std::string_view kMaxCalendarSizeText = "64 MiB";

/// The longest line of a calendar an import reads: libical's line reader
/// takes time that grows with the square of a line's length (0.15 s for a
/// line of 1 MiB, 2.2 s for 4 MiB), while writers fold lines at 75 bytes.
inline constexpr size_t kMaxCalendarLine = 1024 * 1024;
/// How the manual and the messages name kMaxCalendarLine.
inline constexpr std::string_view kMaxCalendarLineText = "1 MiB";

/// The most characters of an imported text (a summary, a contact's name or
/// label): far beyond any name, and a bound on what one event can add to
/// the event file.
inline constexpr size_t kMaxImportedText = 500;

/// The text of a file in UTF-8: UTF-16 converted (into *storage, which the
/// result views then), with its byte order mark or without one (told by the
/// zero bytes of its first characters), a UTF-8 byte order mark taken off;
/// nullopt for UTF-16 that is broken.
std::optional<std::string_view> TextInUtf8(std::string_view text, std::string* storage);

/// A text of an event spelled anew for code page 437.
struct Respelled {
  std::string from;                     ///< as the source wrote it (UTF-8)
  std::string to;                       ///< as the event file holds it (UTF-8)
  std::vector<std::string> characters;  ///< those spelled anew, in order
  bool operator==(const Respelled&) const = default;
};

/// One event of a calendar (or of another source) as the import sees it.
struct CalendarEvent {
  std::string name;                   ///< how messages name it (UTF-8)
  std::optional<EventRecord> record;  ///< the record it stands for, if any
  std::string problem;                ///< why there is no record
  /// The characters left out of its texts because code page 437 lacks them
  /// (each in UTF-8, or a broken byte, in the order they stood).
  std::vector<std::string> dropped;
  /// Its texts that were spelled anew.
  std::vector<Respelled> respelled = {};
  /// For a one-off event of a calendar that has a record: its summary and
  /// the year it falls in (a feed gives a yearly day as one such event per
  /// year); empty and 0 for any other.
  std::string one_off_summary = {};
  int one_off_year = 0;
  /// The UID of its component ("" for one without a UID).
  std::string uid = {};
};

/// The rule for feeds that give a yearly day as one-off events, one per year
/// (the same summary once in each of several years), over events of one
/// calendar or of many (the files of a folder): on the same day each year
/// they are one yearly event, the first one; on different days (Easter, Good
/// Friday) they cannot be one, and the first becomes a skipped event with
/// one line, the others go.
void JoinYearlyOneOffs(std::vector<CalendarEvent>& events);

/// What JoinYearlyOneOffs makes of one event.
struct OneOffFate {
  enum Kind {
    kKept,    ///< an event of its own
    kJoined,  ///< the same day as the first of its summary: one yearly event with it
    kDiffers  ///< its summary falls on different days in different years
  };
  Kind kind = kKept;
  size_t first = 0;  ///< the first event of its summary (itself when kept)
};

/// The fate of each event under JoinYearlyOneOffs, the events left as they
/// are: for a caller that keeps track of where each one came from.
std::vector<OneOffFate> YearlyOneOffFates(const std::vector<CalendarEvent>& events);

/// Makes *event, one-off of a summary that falls on different days in
/// different years, the skipped event that names that summary.
void SkipAsOnDifferentDays(CalendarEvent* event);

/// Notes in *event that its text from became respelling.text: the
/// characters spelled anew, and those left out.
void NoteRespelling(std::string_view from, const Respelling& respelling, CalendarEvent* event);

/// How many of the lines that could not be read the import names.
inline constexpr size_t kUnreadableLinesShown = 5;

/// What a calendar holds for the import.
struct CalendarContent {
  std::vector<CalendarEvent> events;  ///< in the order they stand
  /// Lines that could not be read and that no event's problem names.
  int unreadable_lines = 0;
  /// The numbers (1-based) of the first kUnreadableLinesShown of them, in
  /// order, where they are known.
  std::vector<size_t> unreadable_line_numbers = {};
};

/// A calendar text that cannot be read at all. what() names the text by its
/// source; problem() says why in the words of a skip line ("it has a line
/// longer than 1 MiB"), for a text that is one of many.
class UnreadableCalendar : public Failure {
 public:
  UnreadableCalendar(Failure failure, std::string problem)
      : Failure(std::move(failure)), problem_(std::move(problem)) {}
  const std::string& problem() const { return problem_; }

 private:
  std::string problem_;
};

/// The failure of a text whose UTF-16 cannot be read.
UnreadableCalendar BrokenUtf16(std::string_view source);

/// The events of an iCalendar text, of its calendars and of VEVENTs without
/// a calendar around them; now is the moment of the import (a series that
/// ended before its local date is skipped). Throws UnreadableCalendar when
/// the text holds neither or cannot be read; source names the text in the
/// message. Prints nothing.
CalendarContent ReadCalendar(std::string_view text, std::string_view source, std::time_t now);

/// The identifiers of a calendar text that a sync compares.
struct CalendarIdentifiers {
  bool one_calendar = false;  ///< the text is one calendar, not several or none
  std::string product_id;     ///< its PRODID, when it is one calendar
  /// The UIDs of the events of the calendar (or of the calendars one after
  /// the other), in order; "" for an event without one.
  std::vector<std::string> uids;
  /// The UIDs of the events of calendars inside the one calendar.
  std::vector<std::string> nested_uids;
};

/// The identifiers of a calendar text as it stands (neither UTF-16 nor its
/// alarms undone), read as ReadCalendar reads it: one event at a time, with
/// only its UID, where the text is calendars of nested components; else
/// (or without in_parts, as a reference for tests) from libical's reading of
/// the whole text. Prints nothing.
CalendarIdentifiers ReadCalendarIdentifiers(std::string_view text, bool in_parts = true);

/// ReadCalendar with libical given the whole text at once, as ReadCalendar
/// gives it only a text of another shape than calendars of nested
/// components: the reference that ReadCalendar's reading one component at a
/// time must agree with, for tests and fuzzing. Slow for large texts.
CalendarContent ReadCalendarAtOnce(std::string_view text, std::string_view source, std::time_t now);

/// What an import did.
struct ImportCounts {
  int added = 0;
  int skipped = 0;
};

/// Appends to records 1 to count the records of the events that the table does
/// not hold yet (the same day and the same words in the report), as long as
/// they fit. Every event that is not added gets a line in *lines saying why,
/// and every event added with a text spelled anew or without some characters
/// a line naming them (once for the same text); the lines are safe to print
/// (their control characters replaced).
ImportCounts MergeCalendarEvents(EventTable& table, const std::vector<CalendarEvent>& events,
                                 std::vector<std::string>* lines);

}  // namespace tolvenar::ical
