#include "common/terminal/key_decoder.h"

#include <string_view>

#include "common/base/ascii.h"
#include "common/base/control_chars.h"
#include "common/base/utf8.h"
#include "common/screen/cp437.h"

namespace tolvenar {

namespace {

/// The byte that starts escape sequences.
constexpr unsigned char kEsc = ctrl::kEscape;
/// The key of a lone escape.
constexpr char kEscapeKey[] = {ctrl::kEscape, '\0'};
/// The key of Enter.
constexpr char kEnterKey[] = {ctrl::kEnter, '\0'};
/// The largest number of an "ESC [ number ~" key (F20, that is Shift+F10).
constexpr int kLargestKeyNumber = 34;
/// Longer escape sequences are not keys; they are given up on.
constexpr size_t kMaxSequence = 32;

/// A key that Shift, Ctrl and Alt change, with its code alone and with each.
/// Alt goes before Ctrl, and Ctrl before Shift, as on the PC.
struct KeyCodes {
  unsigned char plain, shift, ctrl, alt;
};

constexpr KeyCodes kUpCodes = {72, 72, 141, 152};
constexpr KeyCodes kDownCodes = {80, 80, 145, 160};
constexpr KeyCodes kRightCodes = {77, 77, 116, 157};
constexpr KeyCodes kLeftCodes = {75, 75, 115, 155};
constexpr KeyCodes kHomeCodes = {71, 71, 119, 151};
constexpr KeyCodes kEndCodes = {79, 79, 117, 159};
/// The keypad's middle key, where NumLock is off; with Alt it has no code.
constexpr KeyCodes kCenterCodes = {76, 76, 143, static_cast<unsigned char>(scan::kOther)};
constexpr KeyCodes kPageUpCodes = {73, 73, 132, 153};
constexpr KeyCodes kPageDownCodes = {81, 81, 118, 161};
constexpr KeyCodes kInsertCodes = {82, 82, 146, 162};
constexpr KeyCodes kDeleteCodes = {83, 83, 147, 163};
/// Tab sent as ESC [ Z, which terminals send for Shift+Tab.
constexpr KeyCodes kBackTabCodes = {15, 15, 148, 165};

/// F1 to F12: F1 to F10 run on from 59, 84, 94 and 104; F11 and F12 came later.
constexpr KeyCodes FunctionKey(int n) {
  if (n <= 10) {
    const unsigned char i = static_cast<unsigned char>(n - 1);
    return {static_cast<unsigned char>(59 + i), static_cast<unsigned char>(84 + i),
            static_cast<unsigned char>(94 + i), static_cast<unsigned char>(104 + i)};
  }
  return n == 11 ? KeyCodes{133, 135, 137, 139} : KeyCodes{134, 136, 138, 140};
}

/// The modifiers of a key, from the number that terminals send after ';'
/// (1 plus 1 for Shift, 2 for Alt, 4 for Ctrl, 8 for Meta).
struct Modifiers {
  bool shift = false, alt = false, ctrl = false;
};

Modifiers FromParameter(int number) {
  const int bits = number > 1 ? number - 1 : 0;
  return {(bits & 1) != 0, (bits & (2 | 8)) != 0, (bits & 4) != 0};
}

/// The extended key of a key held with the modifiers.
Key Modified(const KeyCodes& codes, Modifiers mods) {
  const unsigned char code = mods.alt     ? codes.alt
                             : mods.ctrl  ? codes.ctrl
                             : mods.shift ? codes.shift
                                          : codes.plain;
  return ExtendedKey(static_cast<char>(code));
}

/// The key of a final letter shared by CSI and SS3 sequences (arrows, Home,
/// End, the keypad's middle key, F1 to F4); nullopt for any other letter.
std::optional<KeyCodes> LetterCodes(unsigned char final) {
  switch (final) {
    case 'A':
      return kUpCodes;
    case 'B':
      return kDownCodes;
    case 'C':
      return kRightCodes;
    case 'D':
      return kLeftCodes;
    case 'H':
      return kHomeCodes;
    case 'F':
      return kEndCodes;
    case 'E':
      return kCenterCodes;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final - 'P' + 1);
    default:
      return std::nullopt;
  }
}

/// The key of "ESC [ number ~"; nullopt for a number that names no key.
std::optional<KeyCodes> NumberCodes(int number, Modifiers& mods) {
  switch (number) {
    case 1:
    case 7:
      return kHomeCodes;
    case 4:
    case 8:
      return kEndCodes;
    case 2:
      return kInsertCodes;
    case 3:
      return kDeleteCodes;
    case 5:
      return kPageUpCodes;
    case 6:
      return kPageDownCodes;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11);
    case 23:
    case 24:
      return FunctionKey(number - 12);
    // F13 to F20, which some terminals send for Shift+F3 to Shift+F10.
    case 25:
    case 26:
      mods.shift = true;
      return FunctionKey(number - 22);
    case 28:
    case 29:
      mods.shift = true;
      return FunctionKey(number - 23);
    case 31:
    case 32:
    case 33:
    case 34:
      mods.shift = true;
      return FunctionKey(number - 24);
    default:
      return std::nullopt;
  }
}

/// The numbers of a sequence's parameters ("1;5" gives 1 and 5), each 0 when
/// left out; nullopt when a byte is no digit or ';' (private parameters of
/// mouse reports and answers to queries, intermediates) or a number is too
/// large to name a key (so that no number ever overflows).
std::optional<std::vector<int>> Numbers(std::string_view params) {
  std::vector<int> numbers(1, 0);
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (IsAsciiDigit(c)) {
      numbers.back() = numbers.back() * 10 + (c - '0');
      if (numbers.back() > 999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

/// The key of "ESC [ params final": the number before ';' names a key for
/// the finals '~' (and rxvt's '^' for Ctrl, '$' for Shift, '@' for both), the
/// number after it its modifiers.
std::optional<Key> CsiKey(std::string_view params, unsigned char final, Modifiers mods) {
  std::optional<std::vector<int>> numbers = Numbers(params);
  if (!numbers) return std::nullopt;
  if (numbers->size() > 1) {
    const Modifiers more = FromParameter((*numbers)[1]);
    mods = {mods.shift || more.shift, mods.alt || more.alt, mods.ctrl || more.ctrl};
  }
  std::optional<KeyCodes> codes;
  switch (final) {
    case '^':
    case '$':
    case '@':
      mods.ctrl = mods.ctrl || final != '$';
      mods.shift = mods.shift || final != '^';
      [[fallthrough]];
    case '~':
      if ((*numbers)[0] > kLargestKeyNumber) return std::nullopt;
      codes = NumberCodes((*numbers)[0], mods);
      break;
    case 'Z':
      codes = kBackTabCodes;
      break;
    case 'G':  // the keypad's middle key on the Linux console
      codes = kCenterCodes;
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      // rxvt's Shift with the arrows.
      mods.shift = true;
      codes = LetterCodes(static_cast<unsigned char>(final - 'a' + 'A'));
      break;
    default:
      codes = LetterCodes(final);
  }
  if (!codes) return std::nullopt;
  return Modified(*codes, mods);
}

/// The key of "ESC O params final"; a number before the final gives the
/// modifiers, as older terminals send them (ESC O 5 A for Ctrl+Up).
std::optional<Key> Ss3Key(std::string_view params, unsigned char final, Modifiers mods) {
  std::optional<std::vector<int>> numbers = Numbers(params);
  if (!numbers) return std::nullopt;
  if (!params.empty()) {
    const Modifiers more = FromParameter(numbers->back());
    mods = {mods.shift || more.shift, mods.alt || more.alt, mods.ctrl || more.ctrl};
  }
  std::optional<KeyCodes> codes;
  if (final >= 'a' && final <= 'd') {
    // rxvt's Ctrl with the arrows.
    mods.ctrl = true;
    codes = LetterCodes(static_cast<unsigned char>(final - 'a' + 'A'));
  } else {
    codes = LetterCodes(final);
  }
  if (!codes) return std::nullopt;
  return Modified(*codes, mods);
}

/// The keys of the PC keyboard's rows, as a US keyboard has them, unshifted
/// and shifted, with the code of the first key of each row held with Alt; the
/// codes of a row run on by one.
struct KeyRow {
  std::string_view keys, shifted;
  unsigned char first;
};
constexpr KeyRow kKeyRows[] = {
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
    {"1234567890-=", "!@#$%^&*()_+", 120},
};

/// The key of an ASCII byte held with Alt.
Key AltKey(unsigned char b) {
  if (b == ctrl::kEnter || b == ctrl::kLineFeed) return ExtendedKey(28);
  if (b == ctrl::kTab) return ExtendedKey(static_cast<char>(165));
  if (b == ctrl::kBackspace || b == ctrl::kDelete) return ExtendedKey(14);
  if (b == kEsc) return ExtendedKey(1);
  for (const KeyRow& row : kKeyRows) {
    for (std::string_view keys : {row.keys, row.shifted}) {
      const size_t at = keys.find(static_cast<char>(b));
      if (at != std::string_view::npos) {
        return ExtendedKey(static_cast<char>(row.first + at));
      }
    }
  }
  return ExtendedKey(scan::kOther);
}

}  // namespace

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty() || static_cast<unsigned char>(pending_[0]) != kEsc) return std::nullopt;
  return pending_since_ + kEscapeTimeoutMs;
}

void KeyDecoder::Expire(std::vector<Key>& keys) {
  // Nothing followed in time: an escape typed by hand is the Esc key (Alt-Esc
  // after another escape), and ESC [ or ESC O is Alt with that character. A
  // longer fragment is dropped.
  if (pending_.size() == 1) {
    keys.push_back(alt_ ? AltKey(kEsc) : Key(kEscapeKey));
  } else if (pending_.size() == 2) {
    keys.push_back(AltKey(static_cast<unsigned char>(pending_[1])));
  }
  pending_.clear();
  alt_ = false;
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
  if (!pending_.empty() && static_cast<unsigned char>(pending_[0]) == kEsc) {
    Expire(keys);
  } else if (!pending_.empty()) {
    // A character cut short by the end is still something typed.
    keys.push_back(alt_ ? ExtendedKey(scan::kOther) : ForeignKey(pending_));
  }
  pending_.clear();
  alt_ = false;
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
  } else if (Utf8LengthOf(b) > 1) {
    pending_.assign(1, static_cast<char>(b));
  } else {
    // A stray continuation byte or a byte that never starts a character.
    keys.push_back(ForeignKey(std::string(1, static_cast<char>(b))));
  }
}

void KeyDecoder::EscapeStep(unsigned char b, int64_t now_ms, std::vector<Key>& keys) {
  if (pending_.size() == 1) {
    if (b == '[' || b == 'O') {
      pending_ += static_cast<char>(b);  // a sequence, held with Alt after a second escape
    } else if (alt_) {
      // Two escapes and no sequence: Alt-Esc, and the byte starts a key afresh.
      keys.push_back(AltKey(kEsc));
      pending_.clear();
      alt_ = false;
      Start(b, now_ms, keys);
    } else if (b == kEsc) {
      alt_ = true;  // Alt-Esc, or Alt with the sequence that follows
    } else if (Utf8LengthOf(b) > 1) {
      // Alt with a character beyond ASCII: one key once its bytes are in.
      pending_.assign(1, static_cast<char>(b));
      alt_ = true;
    } else {
      // A character typed with Alt (terminals send the escape first): one key.
      keys.push_back(b < 0x80 ? AltKey(b) : ExtendedKey(scan::kOther));
      pending_.clear();
    }
    return;
  }
  if (b < ctrl::kFirstPrintable || b >= ctrl::kDelete) {
    // A control or non-ASCII byte cannot be part of a sequence: the fragment is dropped.
    pending_.clear();
    alt_ = false;
    Start(b, now_ms, keys);
    return;
  }
  const bool csi = pending_[1] == '[';
  if (csi && pending_ == "\x1b[" && b == '[') {
    pending_ += '[';  // the Linux console's F1 to F5: ESC [ [ A to ESC [ [ E
    return;
  }
  if (pending_ == "\x1b[[") {
    if (b >= 'A' && b <= 'E') keys.push_back(Modified(FunctionKey(b - 'A' + 1), {false, alt_}));
    pending_.clear();
    alt_ = false;
    return;
  }
  // rxvt ends a numbered key held with Shift by '$', which is no final byte elsewhere.
  const bool rxvt_shift = csi && b == '$' && pending_.size() > 2;
  if (b < 0x40 && !rxvt_shift) {
    pending_ += static_cast<char>(b);  // parameters and intermediates
    if (pending_.size() > kMaxSequence) {
      pending_.clear();
      alt_ = false;
    }
    return;
  }
  FinishSequence(b, keys);
}

void KeyDecoder::FinishSequence(unsigned char final, std::vector<Key>& keys) {
  const std::string_view params = std::string_view(pending_).substr(2);
  const Modifiers mods = {false, alt_};
  std::optional<Key> key =
      pending_[1] == '[' ? CsiKey(params, final, mods) : Ss3Key(params, final, mods);
  if (key) keys.push_back(*key);
  pending_.clear();
  alt_ = false;
}

void KeyDecoder::Utf8Step(unsigned char b, int64_t now_ms, std::vector<Key>& keys) {
  if (!IsUtf8Continuation(b)) {
    // The character was cut short: its bytes are a key of their own.
    keys.push_back(alt_ ? ExtendedKey(scan::kOther) : ForeignKey(pending_));
    pending_.clear();
    alt_ = false;
    Start(b, now_ms, keys);
    return;
  }
  pending_ += static_cast<char>(b);
  if (pending_.size() < Utf8LengthOf(static_cast<unsigned char>(pending_[0]))) return;
  const Utf8Char character = DecodeUtf8At(pending_, 0);
  const std::optional<unsigned char> c =
      character.length > 0 ? TypedToCp437(character.code_point) : std::nullopt;
  // What the page lacks comes as it was typed, so that the line editor can name it.
  if (alt_) {
    keys.push_back(ExtendedKey(scan::kOther));
  } else {
    keys.push_back(c ? Key(1, static_cast<char>(*c)) : ForeignKey(pending_));
  }
  pending_.clear();
  alt_ = false;
}

}  // namespace tolvenar
