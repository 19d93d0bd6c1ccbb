#include "common/terminal/key_decoder.h"

#include "common/base/control_chars.h"
#include "common/screen/cp437.h"

namespace tolvenar {

namespace {

/// The byte that starts escape sequences.
constexpr unsigned char kEsc = ctrl::kEscape;
/// The key of a lone escape.
constexpr char kEscapeKey[] = {ctrl::kEscape, '\0'};
/// The key of Enter.
constexpr char kEnterKey[] = {ctrl::kEnter, '\0'};
/// The largest number of an "ESC [ number ~" key (F12).
constexpr int kLargestKeyNumber = 24;
/// Longer escape sequences are not keys; they are given up on.
constexpr size_t kMaxSequence = 32;

/// Scan codes of F1 to F12.
constexpr char kFunctionKeys[12] = {scan::kF1, scan::kF2,  scan::kF3,  scan::kF4,
                                    scan::kF5, scan::kF6,  scan::kF7,  scan::kF8,
                                    scan::kF9, scan::kF10, scan::kF11, scan::kF12};

/// The key of a final letter shared by CSI and SS3 sequences (arrows, Home,
/// End, F1 to F4); nullopt for any other letter.
std::optional<Key> LetterKey(unsigned char final) {
  switch (final) {
    case 'A':
      return ExtendedKey(scan::kUp);
    case 'B':
      return ExtendedKey(scan::kDown);
    case 'C':
      return ExtendedKey(scan::kRight);
    case 'D':
      return ExtendedKey(scan::kLeft);
    case 'H':
      return ExtendedKey(scan::kHome);
    case 'F':
      return ExtendedKey(scan::kEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return ExtendedKey(kFunctionKeys[final - 'P']);
    default:
      return std::nullopt;
  }
}

/// The key of "ESC [ params final"; modifiers after ';' are ignored.
std::optional<Key> CsiKey(std::string_view params, unsigned char final) {
  // Private parameters (mouse reports, answers to queries) and intermediates are no keys.
  for (char c : params) {
    if (!(c >= '0' && c <= '9') && c != ';') return std::nullopt;
  }
  if (final != '~') return LetterKey(final);
  int number = 0;
  for (char c : params.substr(0, params.find(';'))) {
    number = number * 10 + (c - '0');
    if (number > kLargestKeyNumber) return std::nullopt;  // no key, and never an overflow
  }
  switch (number) {
    case 1:
    case 7:
      return ExtendedKey(scan::kHome);
    case 4:
    case 8:
      return ExtendedKey(scan::kEnd);
    case 2:
      return ExtendedKey(scan::kInsert);
    case 3:
      return ExtendedKey(scan::kDelete);
    case 5:
      return ExtendedKey(scan::kPageUp);
    case 6:
      return ExtendedKey(scan::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return ExtendedKey(kFunctionKeys[number - 11]);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return ExtendedKey(kFunctionKeys[number - 12]);
    case 23:
    case 24:
      return ExtendedKey(kFunctionKeys[number - 13]);
    default:
      return std::nullopt;
  }
}

/// The number of bytes of a UTF-8 character that starts with lead; 0 when
/// lead cannot start one.
int Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty() || static_cast<unsigned char>(pending_[0]) != kEsc) return std::nullopt;
  return pending_since_ + kEscapeTimeoutMs;
}

void KeyDecoder::Expire(std::vector<Key>& keys) {
  // Nothing followed in time: a lone escape (with a '[' or 'O' typed right
  // after it) was typed by hand; a longer fragment is dropped.
  if (pending_.size() <= 2) {
    for (char c : pending_) keys.push_back(Key(1, c));
  }
  pending_.clear();
}

std::vector<Key> KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  std::vector<Key> keys;
  std::optional<int64_t> deadline = Deadline();
  if (deadline && now_ms >= *deadline) Expire(keys);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (pending_.empty()) {
      Start(b, now_ms, keys);
    } else if (static_cast<unsigned char>(pending_[0]) == kEsc) {
      EscapeStep(b, now_ms, keys);
    } else {
      Utf8Step(b, now_ms, keys);
    }
  }
  return keys;
}

std::vector<Key> KeyDecoder::Finish() {
  std::vector<Key> keys;
  if (pending_ == kEscapeKey) keys.push_back(pending_);
  // A character cut short by the end is still something typed.
  if (!pending_.empty() && static_cast<unsigned char>(pending_[0]) != kEsc) {
    keys.push_back(ForeignKey(pending_));
  }
  pending_.clear();
  return keys;
}

void KeyDecoder::Start(unsigned char b, int64_t now_ms, std::vector<Key>& keys) {
  // A '\n' right after '\r' is the second half of one line end (text from DOS files).
  const bool follows_cr = after_cr_ && now_ms - cr_time_ <= kEscapeTimeoutMs;
  after_cr_ = false;
  if (b == kEsc) {
    pending_.assign(1, static_cast<char>(b));
    pending_since_ = now_ms;
  } else if (b == ctrl::kEnter) {
    keys.emplace_back(kEnterKey);
    after_cr_ = true;
    cr_time_ = now_ms;
  } else if (b == ctrl::kLineFeed) {
    if (!follows_cr) keys.emplace_back(kEnterKey);
  } else if (b == ctrl::kDelete || b == ctrl::kBackspace) {
    keys.push_back(Key(1, ctrl::kBackspace));
  } else if (b < 0x80) {
    keys.push_back(Key(1, static_cast<char>(b)));
  } else if (Utf8Length(b) > 0) {
    pending_.assign(1, static_cast<char>(b));
  } else {
    // A stray continuation byte or a byte that never starts a character.
    keys.push_back(ForeignKey(std::string(1, static_cast<char>(b))));
  }
}

void KeyDecoder::EscapeStep(unsigned char b, int64_t now_ms, std::vector<Key>& keys) {
  if (pending_.size() == 1) {
    if (b == '[' || b == 'O') {
      pending_ += static_cast<char>(b);
    } else {
      // Esc followed at once by another key: both are keys.
      keys.emplace_back(kEscapeKey);
      pending_.clear();
      Start(b, now_ms, keys);
    }
    return;
  }
  if (b < ctrl::kFirstPrintable || b >= ctrl::kDelete) {
    // A control or non-ASCII byte cannot be part of a sequence: the fragment is dropped.
    pending_.clear();
    Start(b, now_ms, keys);
    return;
  }
  const bool csi = pending_[1] == '[';
  if (csi && pending_ == "\x1b[" && b == '[') {
    pending_ += '[';  // the Linux console's F1 to F5: ESC [ [ A to ESC [ [ E
    return;
  }
  if (pending_ == "\x1b[[") {
    if (b >= 'A' && b <= 'E') keys.push_back(ExtendedKey(kFunctionKeys[b - 'A']));
    pending_.clear();
    return;
  }
  if (b < 0x40) {
    pending_ += static_cast<char>(b);  // parameters and intermediates
    if (pending_.size() > kMaxSequence) pending_.clear();
    return;
  }
  std::optional<Key> key = csi ? CsiKey(std::string_view(pending_).substr(2), b) : LetterKey(b);
  if (key) keys.push_back(*key);
  pending_.clear();
}

void KeyDecoder::Utf8Step(unsigned char b, int64_t now_ms, std::vector<Key>& keys) {
  if (b < 0x80 || b > 0xBF) {
    // The character was cut short: its bytes are a key of their own.
    keys.push_back(ForeignKey(pending_));
    pending_.clear();
    Start(b, now_ms, keys);
    return;
  }
  pending_ += static_cast<char>(b);
  const int length = Utf8Length(static_cast<unsigned char>(pending_[0]));
  if (static_cast<int>(pending_.size()) < length) return;
  char32_t cp = static_cast<unsigned char>(pending_[0]) & (0x7F >> length);
  for (size_t i = 1; i < pending_.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
  }
  const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  std::optional<unsigned char> c;
  // Overlong forms, surrogates and code points past U+10FFFF are no characters.
  if (cp >= shortest && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF) c = TypedToCp437(cp);
  // What the page lacks comes as it was typed, so that the line editor can name it.
  keys.push_back(c ? Key(1, static_cast<char>(*c)) : ForeignKey(pending_));
  pending_.clear();
}

}  // namespace tolvenar
