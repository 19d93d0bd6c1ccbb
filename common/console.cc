#include "common/console.h"

#include <string>

#include "common/control_chars.h"
#include "common/failure.h"

namespace tolvenar {

std::optional<std::string> ParseAnswer(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::string();
  line.remove_prefix(start);
  if (line.front() == '"') {
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return std::string(line.substr(1));
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    return std::string(line.substr(1, close - 1));
  }
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  line.remove_suffix(line.size() - (line.find_last_not_of(' ') + 1));
  return std::string(line);
}

Console::Console(Devices devices) : devices_(std::move(devices)) {
  screen_.SetListener(&devices_.display);
}

Console::~Console() { screen_.SetListener(nullptr); }

void Console::PrintText(std::string_view text, bool end_row) {
  screen_.PrintItem(text);
  if (end_row) screen_.EndRow();
}

namespace {

/// A number as printed: a sign position (blank or "-"), the digits, one blank.
std::string NumberItem(int value) {
  std::string item = value < 0 ? "-" : " ";
  item += std::to_string(value < 0 ? -static_cast<long>(value) : value);
  item += ' ';
  return item;
}

}  // namespace

void Console::PrintNumber(int value, bool end_row) { PrintText(NumberItem(value), end_row); }

void Console::Locate(int row, int col) { screen_.Locate(row, col); }

void Console::ClearScreen() { screen_.Clear(); }

void Console::Present() { devices_.display.Present(screen_); }

std::string Console::EditLine() {
  std::string line;
  for (;;) {
    Key key;
    try {
      key = NextKey();
    } catch (const InputEnded&) {
      // A last line without its line end is still a line; the next read ends.
      if (line.empty()) throw;
      return line;
    }
    if (key.size() != 1) continue;  // extended keys do not edit the line
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (c == ctrl::kEnter) return line;
    if (c == ctrl::kBackspace || c == ctrl::kDelete) {
      if (!line.empty()) {
        line.pop_back();
        screen_.Erase();
      }
    } else if (c == ctrl::kEscape) {
      // Escape clears what has been typed so far.
      for (; !line.empty(); line.pop_back()) screen_.Erase();
    } else if (c == ctrl::kTab) {
      line += ctrl::kTab;
      screen_.Echo(' ');
    } else if (c >= ctrl::kFirstPrintable) {
      line += static_cast<char>(c);
      screen_.Echo(c);
    }
  }
}

std::string Console::Ask(std::string_view prompt_item) {
  for (;;) {
    screen_.PrintItem(prompt_item);
    std::optional<std::string> answer = ParseAnswer(EditLine());
    if (answer) {
      if (devices_.answer_row == AnswerRow::kEnd) screen_.EndRow();
      return *answer;
    }
    screen_.EndRow();
    PrintText("Redo from start", true);
  }
}

std::string Console::AskQuestion(std::string_view prompt) {
  std::string item(prompt);
  item += "? ";
  return Ask(item);
}

std::string Console::AskPlain(std::string_view prompt) { return Ask(prompt); }

std::string Console::ReadLine(std::string_view prompt) {
  screen_.PrintItem(prompt);
  std::string line = EditLine();
  screen_.EndRow();
  return line;
}

Key Console::PollKey() {
  std::optional<Key> key = devices_.keyboard.Poll();
  return key ? *key : Key();
}

Key Console::NextKey() {
  Present();
  return devices_.keyboard.Wait();
}

Key Console::WaitKey() {
  Present();
  return devices_.keyboard.WaitKeyPress();
}

void Console::PlayTune(std::string_view macro) {
  Tune tune = ParseTune(macro, tune_settings_);
  if (!tune.background) Present();
  devices_.tunes.Play(tune);
}

void Console::StopTune() { devices_.tunes.Stop(); }

void Console::PrintTextOnPrinter(std::string_view text, bool end_row) {
  printer_channel_.PrintItem(text);
  if (end_row) printer_channel_.EndLine();
}

void Console::PrintNumberOnPrinter(int value, bool end_row) {
  PrintTextOnPrinter(NumberItem(value), end_row);
}

void Console::SendPrinterJob() {
  std::string job = printer_channel_.TakeJob();
  if (devices_.printer == nullptr) {
    throw Failure(FailureKind::kPrinter, "The printer cannot be used: no printer is attached.");
  }
  devices_.printer->Print(job);
}

std::string Console::CommandTail() const {
  std::string tail = devices_.command_tail;
  tail.erase(0, tail.find_first_not_of(' '));
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

void Console::EndProgram() { throw ProgramEnd{}; }

}  // namespace tolvenar
