#pragma once
// The lines that the reminder's entry form and the converter both show, so
// that the two programs word them alike.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvenar {

/// Said when a typed text would not load back from the data file as typed.
inline constexpr std::string_view kCannotStore =
    "This text cannot be stored in the data file as typed. Please type it again.";

/// Shown before the events are sorted and saved.
inline constexpr std::string_view kSortingLine = "Please wait while I sort your data.";

/// The column of a bracket line's "]": above the 35th column of an answer
/// typed after a prompt of 40 characters.
inline constexpr size_t kBracketColumn = 75;

/// A bracket line: the question, then blanks up to a "]" in kBracketColumn,
/// which marks how far the answer typed below it may go.
inline std::string BracketLine(std::string_view question) {
  std::string line(question);
  if (line.size() < kBracketColumn - 1) line.append(kBracketColumn - 1 - line.size(), ' ');
  line += ']';
  return line;
}

}  // namespace tolvenar
