#include "ical/summary_wording.h"

#include <unicode/uchar.h>

#include <array>
#include <optional>

#include "common/base/ascii.h"
#include "ical/text.h"

namespace tolvenar::ical {

namespace {

/// The event words a summary may name, as the event file stores them.
constexpr std::array<std::string_view, 2> kEventWords = {"birthday", "anniversary"};

/// The export's own wordings: the words before the person, and the record's
/// event text they stand for.
struct Wording {
  std::string_view before;
  std::string_view event_text;
};
constexpr std::array<Wording, 3> kExportWordings = {
    Wording{"the birthday of", "birthday"},
    Wording{"the anniversary of", "anniversary"},
    Wording{"the taxes for", "taxes"},
};

/// Marks that stand between an event word and the person ("Birthday: Ann",
/// "Anniversary - Mum & Dad"), in UTF-8.
constexpr std::array<std::string_view, 5> kSeparators = {":", "-", "\u2013", "\u2014", ","};

/// Apostrophes of a possessive "'s".
constexpr std::array<std::string_view, 2> kApostrophes = {"'", "\u2019"};

/// The text without the given word at its start (in any letter case, as a
/// whole word), or nullopt.
std::optional<std::string_view> AfterWord(std::string_view text, std::string_view word) {
  text = TrimBlanks(text);
  if (text.size() < word.size() || AsciiLower(text.substr(0, word.size())) != word) {
    return std::nullopt;
  }
  if (text.size() > word.size() && !IsBlank(text[word.size()])) return std::nullopt;
  return TrimBlanks(text.substr(word.size()));
}

/// The text without an ordinal at its end ("40th", "1st", also right after
/// a "("), or the text.
std::string_view WithoutOrdinal(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() < 3) return text;
  const std::string suffix = AsciiLower(text.substr(text.size() - 2));
  if (suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") return text;
  size_t start = text.size() - 2;
  while (start > 0 && IsAsciiDigit(text[start - 1])) --start;
  if (start == text.size() - 2) return text;
  if (start > 0 && !IsBlank(text[start - 1]) && text[start - 1] != '(') return text;
  return TrimBlanks(text.substr(0, start));
}

/// The person before an event word at the end of a summary: "Ann's", "Ann's
/// 40th", "Anna (" or "Anna (40th" before the word (the ")" after it for the
/// last two), or nullopt.
std::optional<std::string_view> PersonBefore(std::string_view before, std::string_view after) {
  after = TrimBlanks(after);
  std::string_view rest = WithoutOrdinal(before);
  if (after == ")") {
    if (!rest.ends_with("(")) return std::nullopt;
    rest = TrimBlanks(rest.substr(0, rest.size() - 1));
    if (rest.empty()) return std::nullopt;
    return rest;
  }
  if (!after.empty()) return std::nullopt;
  if (!rest.ends_with("s") && !rest.ends_with("S")) return std::nullopt;
  rest.remove_suffix(1);
  for (std::string_view apostrophe : kApostrophes) {
    if (rest.ends_with(apostrophe)) {
      rest = TrimBlanks(rest.substr(0, rest.size() - apostrophe.size()));
      if (rest.empty()) return std::nullopt;
      return rest;
    }
  }
  return std::nullopt;
}

/// The text without a year in brackets at its end ("Ann (1965)", "Ann
/// (*1965)"), trimmed; the text trimmed when it has none.
std::string_view WithoutYearInBrackets(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.ends_with(')')) return text;
  const size_t open = text.rfind('(');
  if (open == std::string_view::npos) return text;
  const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
  bool year = !inside.empty();
  for (char c : inside) year &= IsAsciiDigit(c) || c == '*';
  return year ? TrimBlanks(text.substr(0, open)) : text;
}

}  // namespace

std::string_view PersonOfBirthdayCalendar(std::string_view summary) {
  size_t pos = 0;
  while (pos < summary.size()) {
    size_t next = pos;
    const std::optional<char32_t> cp = NextCharacter(summary, next);
    if (!cp || u_isalnum(static_cast<UChar32>(*cp))) break;
    pos = next;
  }
  return WithoutYearInBrackets(summary.substr(pos));
}

SummaryFields FieldsFromSummary(std::string_view summary) {
  summary = TrimBlanks(summary);
  const SummaryFields whole{std::string(summary), ""};

  // The export's own wording, in its own letter case.
  for (const Wording& wording : kExportWordings) {
    if (summary == wording.before) return {std::string(wording.event_text), ""};
    if (summary.starts_with(wording.before) && summary.size() > wording.before.size() &&
        summary[wording.before.size()] == ' ') {
      return {std::string(wording.event_text),
              std::string(summary.substr(wording.before.size() + 1))};
    }
  }

  // A year in brackets after a birthday or an anniversary of someone
  // ("Ann's Birthday (1965)") is no part of the person.
  if (const std::string_view without_year = WithoutYearInBrackets(summary);
      without_year.size() < summary.size()) {
    SummaryFields fields = FieldsFromSummary(without_year);
    if (!fields.person_text.empty()) return fields;
  }

  // The first event word that stands as a word of its own.
  const std::string lower = AsciiLower(summary);
  size_t at = std::string::npos;
  std::string_view word;
  for (std::string_view candidate : kEventWords) {
    for (size_t found = lower.find(candidate); found != std::string::npos;
         found = lower.find(candidate, found + 1)) {
      const size_t end = found + candidate.size();
      const bool starts_word = found == 0 || !IsAsciiAlphanumeric(lower[found - 1]);
      const bool ends_word = end == lower.size() || !IsAsciiAlphanumeric(lower[end]);
      if (starts_word && ends_word) {
        if (found < at) {
          at = found;
          word = candidate;
        }
        break;
      }
    }
  }
  if (at == std::string::npos) return whole;
  const std::string_view before = TrimBlanks(summary.substr(0, at));
  const std::string_view after = TrimBlanks(summary.substr(at + word.size()));

  if (before.empty() || AsciiLower(before) == "the") {
    // "Birthday of Ann", "the anniversary of Ann", "Birthday: Ann".
    std::optional<std::string_view> person = AfterWord(after, "of");
    for (std::string_view separator : kSeparators) {
      if (!person && after.starts_with(separator)) {
        person = TrimBlanks(after.substr(separator.size()));
      }
    }
    if (person && !person->empty()) return {std::string(word), std::string(*person)};
    return whole;
  }
  // "Ann's birthday", "Anna (40th birthday)".
  if (std::optional<std::string_view> person = PersonBefore(before, after)) {
    return {std::string(word), std::string(*person)};
  }
  if (after.empty()) {
    // "Ann Lee - Birthday", "Ann Lee: Anniversary".
    for (std::string_view separator : kSeparators) {
      if (!before.ends_with(separator)) continue;
      const std::string_view person =
          TrimBlanks(before.substr(0, before.size() - separator.size()));
      if (!person.empty()) return {std::string(word), std::string(person)};
    }
    // "Ann Lee birthday" (but "Wedding anniversary" names a kind of anniversary).
    const bool names_someone =
        IsAsciiAlphanumeric(before.front()) || static_cast<unsigned char>(before.front()) >= 0x80;
    if (word == "birthday" && names_someone && !before.ends_with("'s") &&
        !before.ends_with("\u2019s")) {
      return {std::string(word), std::string(before)};
    }
  }
  // "Wedding anniversary of Ann & Bob": the words up to "of" are the event's own.
  if (std::optional<std::string_view> person = AfterWord(after, "of"); person && !person->empty()) {
    const size_t own_words_end = static_cast<size_t>(person->data() - summary.data());
    return {std::string(TrimBlanks(summary.substr(0, own_words_end))), std::string(*person)};
  }
  return whole;
}

}  // namespace tolvenar::ical
