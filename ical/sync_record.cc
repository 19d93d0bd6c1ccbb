#include "ical/sync_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <utility>

#include "common/storage/event_wording.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

constexpr std::string_view kRecordHeader = "TOLVENAR-SYNC 3";
/// The headers of the records the earlier versions wrote, which are still
/// read: the second one's are this one's without the UIDs of the keys.
constexpr std::string_view kSecondRecordHeader = "TOLVENAR-SYNC 2";
constexpr std::string_view kFirstRecordHeader = "TOLVENAR-SYNC 1";

/// A field of the record: "=" and the percent-encoded text, so that no field
/// is empty or holds a blank.
std::string Field(std::string_view text) { return "=" + PercentEncode(text); }

std::optional<std::string> ParseField(std::string_view field) {
  if (!field.starts_with('=')) return std::nullopt;
  return PercentDecode(field.substr(1));
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

/// A text of a key, on the rest of its line: only "%", control characters
/// and DEL percent-encoded (and "/" where it ends at one), so that a record
/// is hardly longer than the texts of the event file it stands for.
std::string TextField(std::string_view text, bool slash_encoded = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '%' || b < 0x20 || b == 0x7F || (slash_encoded && c == '/')) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ParseTextField(std::string_view field) {
  if (std::any_of(field.begin(), field.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return std::nullopt;
  }
  return PercentDecode(field);
}

/// A key as the earlier versions kept it: its day and its words.
std::optional<SyncKey> ParseWordsKey(std::string_view day, std::optional<std::string> words) {
  const std::optional<DayNumber> number = ParseNumber<DayNumber>(day);
  if (!number || !words) return std::nullopt;
  return SyncKey::OfWords(*number, *words);
}

/// A key as this version keeps it: its day, and its event text and person
/// text with a "/" between them.
std::optional<SyncKey> ParseTextsKey(std::string_view day, std::string_view texts) {
  const std::optional<DayNumber> number = ParseNumber<DayNumber>(day);
  const size_t slash = texts.find('/');
  if (!number || slash == std::string_view::npos) return std::nullopt;
  std::optional<std::string> event_text = ParseTextField(texts.substr(0, slash));
  std::optional<std::string> person_text = ParseTextField(texts.substr(slash + 1));
  if (!event_text || !person_text) return std::nullopt;
  return SyncKey(*number, std::move(*event_text), std::move(*person_text));
}

}  // namespace

SyncKey::SyncKey(DayNumber day_number, std::string event_text, std::string person_text)
    : day_number_(day_number),
      event_text_(std::move(event_text)),
      person_text_(std::move(person_text)),
      words_(TrimBlanks(EventWords(event_text_, person_text_))) {}

SyncKey SyncKey::OfWords(DayNumber day_number, std::string_view words) {
  // Words without a person are the event's own text, but for the words that
  // the report puts its own around ("the birthday of "): those are a person
  // of no text.
  SyncKey key(day_number, std::string(words));
  if (key.words_ != words) key = SyncKey(day_number, "", std::string(words));
  return key;
}

SyncKey KeyOfRecord(const EventRecord& record) {
  return {record.day_number, record.event_text, record.person_text};
}

std::string FormatSyncRecord(const SyncRecord& record) {
  // Each key once, in a table the files refer to by number: a key of an
  // event held on both sides is not written twice.
  std::map<SyncKey, size_t> numbers;
  std::vector<const SyncKey*> table;
  const auto number = [&](const SyncKey& key) {
    const auto [at, added] = numbers.emplace(key, table.size());
    if (added) table.push_back(&at->first);
  };
  const std::set<SyncKey> here(record.here.begin(), record.here.end());
  for (const SyncKey& key : here) number(key);
  for (const auto& [name, file] : record.files) {
    for (const SyncKey& key : file.keys) number(key);
  }
  std::string text(kRecordHeader);
  text += "\ndata " + Field(record.data_file) + "\n";
  for (const SyncKey* key : table) {
    text += "key " + std::to_string(key->day_number()) + (here.count(*key) > 0 ? " 1 " : " 0 ") +
            TextField(key->event_text(), /*slash_encoded=*/true) + "/" +
            TextField(key->person_text()) + "\n";
  }
  for (const auto& [name, file] : record.files) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
    text += "file " + Field(name) + " " + std::to_string(file.size) + " " + hash;
    for (const std::string& uid : file.uids) text += " " + Field(uid);
    text += "\n";
    if (!file.keys.empty()) {
      // "of KEY[:UID]...": each key by its number, and for a file of several
      // UIDs, those of its events by their places on the "file" line.
      std::map<SyncKey, std::string> uids_of_key;
      for (const auto& [uid, keys] : file.keys_of_uid) {
        const auto at = std::find(file.uids.begin(), file.uids.end(), uid);
        if (at == file.uids.end()) continue;
        for (const SyncKey& key : keys) {
          uids_of_key[key] += ":" + std::to_string(at - file.uids.begin());
        }
      }
      text += "of";
      for (const SyncKey& key : file.keys) {
        text += " " + std::to_string(numbers.at(key)) + uids_of_key[key];
      }
      text += "\n";
    }
    for (const std::string& summary : file.one_offs) text += "once " + Field(summary) + "\n";
  }
  return text;
}

namespace {

/// The "file" line's fields, into a new entry of record.files; nullptr when
/// they are not one or name a file twice.
SyncedFile* ParseFileLine(const std::vector<std::string_view>& fields, SyncRecord& record) {
  if (fields.size() < 4) return nullptr;
  std::optional<std::string> name = ParseField(fields[1]);
  const std::optional<size_t> size = ParseNumber<size_t>(fields[2]);
  const std::optional<uint64_t> hash = ParseNumber<uint64_t>(fields[3], 16);
  if (!name || !size || !hash || record.files.count(*name) > 0) return nullptr;
  SyncedFile* file = &record.files[*name];
  file->size = *size;
  file->hash = *hash;
  for (size_t f = 4; f < fields.size(); ++f) {
    std::optional<std::string> uid = ParseField(fields[f]);
    if (!uid) return nullptr;
    file->uids.push_back(std::move(*uid));
  }
  return file;
}

/// A record as the first version wrote it: every key in full at each place.
std::optional<SyncRecord> ParseFirstVersion(const std::vector<std::string_view>& lines) {
  SyncRecord record;
  bool has_data = false;
  SyncedFile* file = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = Split(lines[i], ' ');
    if (fields[0] == "data" && fields.size() == 2 && !has_data) {
      std::optional<std::string> data = ParseField(fields[1]);
      if (!data) return std::nullopt;
      record.data_file = std::move(*data);
      has_data = true;
    } else if ((fields[0] == "here" || fields[0] == "key") && fields.size() == 3) {
      std::optional<SyncKey> key = ParseWordsKey(fields[1], ParseField(fields[2]));
      if (!key) return std::nullopt;
      if (fields[0] == "here") {
        record.here.push_back(std::move(*key));
      } else if (file != nullptr) {
        file->keys.push_back(std::move(*key));
      } else {
        return std::nullopt;
      }
    } else if (fields[0] == "once" && fields.size() == 2 && file != nullptr) {
      std::optional<std::string> summary = ParseField(fields[1]);
      if (!summary) return std::nullopt;
      file->one_offs.push_back(std::move(*summary));
    } else if (fields[0] == "file") {
      file = ParseFileLine(fields, record);
      if (file == nullptr) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!has_data) return std::nullopt;
  return record;
}

/// An entry of an "of" line into file: a key by its number in table, with
/// the places of its UIDs on the "file" line when with_uids; false when it
/// is not one.
bool ParseKeyOfFile(std::string_view entry, const std::vector<SyncKey>& table, bool with_uids,
                    SyncedFile& file) {
  const std::vector<std::string_view> parts = Split(entry, ':');
  if (parts.size() > 1 && !with_uids) return false;
  const std::optional<size_t> number = ParseNumber<size_t>(parts[0]);
  if (!number || *number >= table.size()) return false;
  file.keys.push_back(table[*number]);
  for (size_t p = 1; p < parts.size(); ++p) {
    const std::optional<size_t> place = ParseNumber<size_t>(parts[p]);
    if (!place || *place >= file.uids.size()) return false;
    file.keys_of_uid[file.uids[*place]].push_back(table[*number]);
  }
  return true;
}

/// A record as this version writes it (with_uids: the keys by their texts,
/// and of UIDs) or the second one did (by their words): the table of keys,
/// then the files.
std::optional<SyncRecord> ParseTableVersion(const std::vector<std::string_view>& lines,
                                            bool with_uids) {
  SyncRecord record;
  if (lines.size() < 2 || !lines[1].starts_with("data ")) return std::nullopt;
  std::optional<std::string> data = ParseField(lines[1].substr(5));
  if (!data) return std::nullopt;
  record.data_file = std::move(*data);
  std::vector<SyncKey> table;
  SyncedFile* file = nullptr;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("key ") && file == nullptr) {
      // "key DAY HELD TEXTS" (or WORDS): the rest of the line.
      const std::vector<std::string_view> fields = Split(line, ' ');
      if (fields.size() < 4 || (fields[2] != "0" && fields[2] != "1")) return std::nullopt;
      const std::string_view rest = line.substr(4 + fields[1].size() + 1 + fields[2].size() + 1);
      std::optional<SyncKey> key = with_uids ? ParseTextsKey(fields[1], rest)
                                             : ParseWordsKey(fields[1], ParseTextField(rest));
      if (!key) return std::nullopt;
      if (fields[2] == "1") record.here.push_back(*key);
      table.push_back(std::move(*key));
      continue;
    }
    const std::vector<std::string_view> fields = Split(line, ' ');
    if (fields[0] == "file") {
      file = ParseFileLine(fields, record);
      if (file == nullptr) return std::nullopt;
    } else if (fields[0] == "of" && fields.size() >= 2 && file != nullptr && file->keys.empty()) {
      for (size_t f = 1; f < fields.size(); ++f) {
        if (!ParseKeyOfFile(fields[f], table, with_uids, *file)) return std::nullopt;
      }
    } else if (fields[0] == "once" && fields.size() == 2 && file != nullptr) {
      std::optional<std::string> summary = ParseField(fields[1]);
      if (!summary) return std::nullopt;
      file->one_offs.push_back(std::move(*summary));
    } else {
      return std::nullopt;
    }
  }
  return record;
}

}  // namespace

std::optional<SyncRecord> ParseSyncRecord(std::string_view text) {
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.empty() || !lines.back().empty()) return std::nullopt;
  lines.pop_back();
  if (lines.empty()) return std::nullopt;  // an empty text
  std::optional<SyncRecord> record;
  if (lines[0] == kRecordHeader || lines[0] == kSecondRecordHeader) {
    record = ParseTableVersion(lines, lines[0] == kRecordHeader);
  } else if (lines[0] == kFirstRecordHeader) {
    record = ParseFirstVersion(lines);
  }
  if (!record) return std::nullopt;
  SortUnique(record->here);
  for (auto& [name, synced] : record->files) {
    SortUnique(synced.keys);
    SortUnique(synced.one_offs);
    for (auto& [uid, keys] : synced.keys_of_uid) SortUnique(keys);
  }
  return record;
}

}  // namespace tolvenar::ical
