#pragma once
// Runs the reminder program on in-memory devices: answers typed in advance, the
// screen read back cell by cell, a fixed date, tunes recorded, files in a map,
// print jobs captured.

#include <memory>
#include <string>

#include "reminder/program.h"
#include "testing/fakes.h"

namespace tolvenar {

class ReminderHarness : public FakeDevices {
 public:
  explicit ReminderHarness(std::string today = "06-15-2027") : FakeDevices(std::move(today)) {}

  /// Runs one start of the program with the command tail; returns the exit status.
  int Run(const std::string& tail = "") {
    console = std::make_unique<Console>(Wiring(tail));
    return RunReminder(*console);
  }

  /// The screen's text: trimmed rows joined by newlines.
  std::string ScreenText() const { return console->screen().Text(); }
  /// One trimmed row of the screen.
  std::string Row(int row) const { return console->screen().TrimmedRow(row); }
  /// The event file's content, or "<missing>".
  std::string DataFile() const { return files.Get("TOLVENAR.DAT").value_or("<missing>"); }
  /// Stores the event file.
  void SetDataFile(std::string content) { files.Put("TOLVENAR.DAT", std::move(content)); }

  std::unique_ptr<Console> console;
};

}  // namespace tolvenar
