#pragma once
// The sync's record: what both sides held after the last sync, as the file
// in the folder holds it.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/storage/event_file.h"
#include "common/time/calendar.h"
#include "ical/vdir.h"

namespace tolvenar::ical {

/// The record's name in the folder: hidden and not ending in ".ics", so that
/// sync engines and calendar programs pass it over.
inline constexpr std::string_view kSyncRecordName = ".tolvenar-sync";
/// The largest record that is read: as much as both sides within their own
/// bounds make. Each key stands once in it, its words hardly encoded, and
/// every other text of it (names, UIDs, summaries) comes from the folder's
/// files; no text grows more than three times when it is encoded, and no
/// file's line takes more than 1 KiB besides its texts.
inline constexpr size_t kMaxSyncRecordBytes =
    3 * (kMaxFileSize + kMaxVdirBytes) + kMaxVdirFiles * 1024;

/// An event as the sync knows it: its day and its record's texts (code page
/// 437), which the record keeps. Two keys are one event when their days and
/// the words the report prints for their texts agree, as the import tells
/// events apart: "Dentist" of "me" and "Dentist me" of nobody are one event.
class SyncKey {
 public:
  SyncKey() = default;
  SyncKey(DayNumber day_number, std::string event_text, std::string person_text = "");
  /// A key that records of the earlier versions kept as the words alone: the
  /// texts of an event whose words they are.
  static SyncKey OfWords(DayNumber day_number, std::string_view words);

  DayNumber day_number() const { return day_number_; }
  const std::string& event_text() const { return event_text_; }
  const std::string& person_text() const { return person_text_; }
  /// The report's words for its texts, without the blanks around them.
  const std::string& words() const { return words_; }

  std::strong_ordering operator<=>(const SyncKey& other) const {
    if (const auto order = day_number_ <=> other.day_number_; order != 0) return order;
    return words_ <=> other.words_;
  }
  bool operator==(const SyncKey& other) const { return (*this <=> other) == 0; }

 private:
  DayNumber day_number_ = 0;
  std::string event_text_;
  std::string person_text_;
  std::string words_;
};

/// The key of a record.
SyncKey KeyOfRecord(const EventRecord& record);

/// A file of the folder as the record knows it.
struct SyncedFile {
  size_t size = 0;
  uint64_t hash = 0;              ///< StableHash of its bytes
  std::vector<std::string> uids;  ///< the UIDs of its events
  std::vector<SyncKey> keys;      ///< the events it stands for, sorted
  /// The summaries of its one-off events that have a record, sorted: a feed
  /// that gives a yearly day as one file a year is taken as one when one
  /// of its files changes.
  std::vector<std::string> one_offs = {};
  /// The keys of the events of each UID, sorted, for a file of several UIDs
  /// (a file of one UID stands for its keys alone); empty when the record is
  /// of an earlier version and the file has not been read since.
  std::map<std::string, std::vector<SyncKey>> keys_of_uid = {};
  bool operator==(const SyncedFile&) const = default;
};

/// What both sides held after a sync.
struct SyncRecord {
  std::string data_file;                    ///< the event file it belongs to
  std::vector<SyncKey> here;                ///< sorted, each once
  std::map<std::string, SyncedFile> files;  ///< by name
  bool operator==(const SyncRecord&) const = default;
};

/// The record as its file holds it.
std::string FormatSyncRecord(const SyncRecord& record);

/// The record of a file's text; nullopt when the text is not one.
std::optional<SyncRecord> ParseSyncRecord(std::string_view text);

/// Sorts the items (keys, texts), each once.
template <typename T>
void SortUnique(std::vector<T>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace tolvenar::ical
