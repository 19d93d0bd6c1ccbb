#pragma once
// The console services that both programs call: printing on the screen model,
// asking questions, reading keys, playing tunes, the date, the command tail and
// the files. Each outside effect sits behind a small interface with a real and
// a fake implementation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/printer/printer.h"
#include "common/screen/screen.h"
#include "common/sound/tune.h"
#include "common/storage/file_system.h"
#include "common/terminal/display.h"
#include "common/terminal/key.h"
#include "common/terminal/keyboard.h"
#include "common/time/clock.h"

namespace tolvenar {

/// Whether an answer's row is ended after Enter.
enum class AnswerRow {
  kStay,  ///< the cursor stays after the typed answer (the reminder program)
  kEnd,   ///< the row is ended (the updater)
};

/// Takes an answer line apart as the question services do: leading blanks and
/// tabs and trailing blanks dropped, a quoted answer running to the next double
/// quote. nullopt means "Redo from start" (a comma outside quotes, or text after
/// the closing quote).
std::optional<std::string> ParseAnswer(std::string_view line);

/// The services the programs call.
class Console {
 public:
  /// The devices behind the console; all must outlive it.
  struct Devices {
    Keyboard& keyboard;
    Display& display;
    Clock& clock;
    TunePlayer& tunes;
    FileSystem& files;
    std::string command_tail;  ///< the arguments as typed, joined by blanks
    AnswerRow answer_row = AnswerRow::kStay;
    PrinterPort* printer = nullptr;  ///< where print jobs go; none: printing fails
    /// False when the keyboard cannot send cursor keys: the terminal hands
    /// over whole typed lines.
    bool cursor_keys = true;
  };

  explicit Console(Devices devices);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// The screen model.
  const Screen& screen() const { return screen_; }

  /// Prints a text at the cursor, ending the row when end_row is true.
  void PrintText(std::string_view text, bool end_row);
  /// Prints a number as sign position, digits and one trailing blank.
  void PrintNumber(int value, bool end_row);
  /// Moves the cursor to row, column (1-based).
  void Locate(int row, int col);
  /// The cursor's row.
  int CursorRow() const { return screen_.CursorRow(); }
  /// Blanks the screen and puts the cursor at row 1, column 1.
  void ClearScreen();

  /// Prints the prompt and "? " and reads one answer.
  std::string AskQuestion(std::string_view prompt);
  /// Prints the prompt unchanged and reads one answer.
  std::string AskPlain(std::string_view prompt);
  /// Prints the prompt and returns the whole line as typed; the row is ended.
  std::string ReadLine(std::string_view prompt);

  /// ReadLine for a text that goes into the data file: a line holding a key
  /// the file cannot hold (a character code page 437 lacks, bytes that are no
  /// UTF-8, a control character such as Tab) is refused with a line naming
  /// the first such key, and nullopt tells the caller to ask again.
  std::optional<std::string> ReadText(std::string_view prompt);
  /// AskPlain for a text that goes into the data file, refused as ReadText
  /// refuses; the row is then ended before the line that says so.
  std::optional<std::string> AskText(std::string_view prompt);

  /// A waiting key or the empty text; never waits.
  Key PollKey();
  /// Waits (blocking in the operating system) for one key.
  Key WaitKey();

  /// Plays music-macro text; settings carry over from call to call.
  void PlayTune(std::string_view macro);

  /// Prints a text on the printer's current line, ending the line when end_row is true.
  void PrintTextOnPrinter(std::string_view text, bool end_row);
  /// Prints a number on the printer as on the screen: sign position, digits, one blank.
  void PrintNumberOnPrinter(int value, bool end_row);
  /// Hands what has been printed over to the printer as one job.
  void SendPrinterJob();

  /// The command tail: leading blanks removed, a to z turned into A to Z.
  std::string CommandTail() const;
  /// Today's date as "mm-dd-yyyy".
  std::string TodayText() { return devices_.clock.TodayText(); }

  /// The file system of the current directory.
  FileSystem& files() { return devices_.files; }
  /// Whether the user can press the cursor keys.
  bool cursor_keys() const { return devices_.cursor_keys; }
  /// Says whether the keyboard sends cursor keys, once a run that started
  /// without asking the terminal has learnt it.
  void set_cursor_keys(bool able) { devices_.cursor_keys = able; }

  /// Makes the screen model visible (before a wait, and at the end).
  void Present();

  /// Keeps a message for standard error, for when the screen itself has
  /// failed. The program's runner prints the kept messages once the terminal
  /// has been restored, never while raw mode is on.
  void TellAfterEnd(std::string message) { after_end_.push_back(std::move(message)); }
  /// The messages kept by TellAfterEnd, in order.
  const std::vector<std::string>& messages_after_end() const { return after_end_; }

  /// Ends the program with exit status 0 (unwinds to main).
  [[noreturn]] void EndProgram();

 private:
  /// A line as the line editor took it.
  struct TypedLine {
    std::string text;
    /// The first typed key that the data file cannot hold, when the line is
    /// for a text; nullopt when there is none.
    std::optional<Key> unstorable;
  };

  /// Asks as AskPlain does; for a text, a refused line gives nullopt.
  std::optional<std::string> Ask(std::string_view prompt_item, bool for_text);
  /// Takes one line from the keyboard, echoing it. For a text, every key the
  /// data file cannot hold is kept in the line's place (shown as '?') and
  /// named in the result; otherwise such keys are left out.
  TypedLine EditLine(bool for_text);
  /// Makes the model visible and waits for the next key of a typed line.
  Key NextKey();

  Devices devices_;
  Screen screen_;
  TuneSettings tune_settings_;
  PrinterChannel printer_channel_;
  std::vector<std::string> after_end_;
};

}  // namespace tolvenar
