#include "common/console.h"

#include <string>
#include <utility>
#include <vector>

#include "common/base/ascii.h"
#include "common/base/control_chars.h"
#include "common/base/failure.h"
#include "common/base/utf8.h"
#include "common/screen/cp437.h"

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

namespace {

/// Shown in a typed line for a key that the data file cannot hold.
constexpr char kUnstorableEcho = '?';

/// The code point of UTF-8 bytes that form exactly one character; nullopt
/// for anything else.
std::optional<char32_t> OneCharacter(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const Utf8Char character = DecodeUtf8At(bytes, 0);
  if (character.length != bytes.size()) return std::nullopt;
  return character.code_point;
}

/// Hexadecimal digits of a value, at least min_digits of them, in capitals.
std::string Hex(uint32_t value, int min_digits) {
  std::string digits;
  for (; value > 0 || min_digits > 0; value >>= 4, --min_digits) {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
  }
  return digits;
}

/// The line said when a typed text holds a key that the data file cannot
/// hold (a foreign key or a control character), naming that key.
std::string CannotStoreKeyLine(const Key& key) {
  // The screen shows code page 437 alone, so a character the page lacks is
  // named by its code point, a control character by the key that types it.
  std::string name;
  if (IsForeignKey(key)) {
    const std::string_view bytes = std::string_view(key).substr(2);
    if (std::optional<char32_t> cp = OneCharacter(bytes)) {
      // The page shows some characters (the section sign, the bullet, the
      // house) at control bytes, which a text of the data file never holds.
      const std::optional<unsigned char> byte = GlyphToCp437(*cp);
      if (byte && (*byte < ctrl::kFirstPrintable || *byte == ctrl::kDelete)) {
        return "The character U+" + Hex(*cp, 4) + " is a control byte (0x" + Hex(*byte, 2) +
               ") in code page 437. Type it again.";
      }
      name = "U+" + Hex(*cp, 4);
    } else {
      // Bytes that are no UTF-8 character (a terminal set to another
      // character set): the first of them is named.
      return "The typed byte 0x" + Hex(static_cast<unsigned char>(bytes[0]), 2) +
             " is not UTF-8 and cannot be stored. Please type it again.";
    }
  } else if (key == Key(1, ctrl::kTab)) {
    name = "Tab";
  } else {
    const unsigned char c = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
    name = std::string("Ctrl-") + static_cast<char>('@' + (c & 0x1F));
  }
  return "The character " + name + " cannot be stored in the data file. Please type it again.";
}

}  // namespace

Console::TypedLine Console::EditLine(bool for_text) {
  TypedLine typed;
  std::string& line = typed.text;
  // Where each key that the data file cannot hold stands in the line.
  std::vector<std::pair<size_t, Key>> unstorable;
  auto erase_last = [&] {
    line.pop_back();
    if (!unstorable.empty() && unstorable.back().first == line.size()) unstorable.pop_back();
    screen_.Erase();
  };
  for (;;) {
    Key key;
    try {
      key = NextKey();
    } catch (const InputEnded&) {
      // A last line without its line end is still a line; the next read ends.
      if (line.empty()) throw;
      break;
    }
    const unsigned char c = static_cast<unsigned char>(key[0]);
    const bool control = key.size() == 1 && c < ctrl::kFirstPrintable;
    if (key.size() == 1 && c == ctrl::kEnter) break;
    if (key.size() == 1 && (c == ctrl::kBackspace || c == ctrl::kDelete)) {
      if (!line.empty()) erase_last();
    } else if (key.size() == 1 && c == ctrl::kEscape) {
      // Escape clears what has been typed so far.
      while (!line.empty()) erase_last();
    } else if (for_text && (control || IsForeignKey(key))) {
      unstorable.emplace_back(line.size(), key);
      line += kUnstorableEcho;
      screen_.Echo(c == ctrl::kTab ? ' ' : kUnstorableEcho);
    } else if (key.size() == 1 && c == ctrl::kTab) {
      line += ctrl::kTab;
      screen_.Echo(' ');
    } else if (key.size() == 1 && !control) {
      line += static_cast<char>(c);
      screen_.Echo(c);
    }
    // Extended keys do not edit the line; outside a text, neither do control
    // characters and characters the page lacks.
  }
  if (!unstorable.empty()) typed.unstorable = unstorable.front().second;
  return typed;
}

std::optional<std::string> Console::Ask(std::string_view prompt_item, bool for_text) {
  for (;;) {
    screen_.PrintItem(prompt_item);
    TypedLine typed = EditLine(for_text);
    if (typed.unstorable) {
      screen_.EndRow();
      PrintText(CannotStoreKeyLine(*typed.unstorable), true);
      return std::nullopt;
    }
    std::optional<std::string> answer = ParseAnswer(typed.text);
    if (answer) {
      if (devices_.answer_row == AnswerRow::kEnd) screen_.EndRow();
      return answer;
    }
    screen_.EndRow();
    PrintText("Redo from start", true);
  }
}

std::string Console::AskQuestion(std::string_view prompt) {
  std::string item(prompt);
  item += "? ";
  return *Ask(item, false);
}

std::string Console::AskPlain(std::string_view prompt) { return *Ask(prompt, false); }

std::optional<std::string> Console::AskText(std::string_view prompt) { return Ask(prompt, true); }

std::string Console::ReadLine(std::string_view prompt) {
  screen_.PrintItem(prompt);
  std::string line = EditLine(false).text;
  screen_.EndRow();
  return line;
}

std::optional<std::string> Console::ReadText(std::string_view prompt) {
  screen_.PrintItem(prompt);
  TypedLine typed = EditLine(true);
  screen_.EndRow();
  if (typed.unstorable) {
    PrintText(CannotStoreKeyLine(*typed.unstorable), true);
    return std::nullopt;
  }
  return std::move(typed.text);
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
  return AsciiUpper(tail);
}

void Console::EndProgram() { throw ProgramEnd{}; }

}  // namespace tolvenar
