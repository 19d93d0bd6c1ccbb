// The music-macro parser, the square-wave renderer and the silent player.
#include "common/sound/tune.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/base/ascii.h"
#include "common/base/number.h"
#include "common/time/stopwatch.h"

namespace tolvenar {

namespace {

/// Highest octave the macro text can select.
constexpr int kMaxOctave = 6;
/// Shortest and longest note lengths (64 = a sixty-fourth, 1 = a whole note).
constexpr int kMinLength = 1, kMaxLength = 64;
/// Slowest and fastest tempos, in quarter notes a minute.
constexpr int kMinTempo = 32, kMaxTempo = 255;
/// Highest note number; 0 is a pause and 1 is C in octave 0.
constexpr int kMaxNoteNumber = 84;
/// Semitone index (octave * 12 + semitone above C) of the 440 Hz A.
constexpr int kA3Index = 3 * 12 + 9;
/// Dots beyond this add less than ten microseconds to even the longest note.
constexpr int kMaxDots = 20;
/// Semitones above C of the letters A to G.
constexpr int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};
/// 2 to the power k / 12 for k = 0 to 11: the pitch ratios of the semitones in
/// an octave, so that a pitch needs no power function.
constexpr double kSemitoneRatios[12] = {
    1.0,
    1.0594630943592953,
    1.122462048309373,
    1.189207115002721,
    1.2599210498948732,
    1.3348398541700344,
    1.4142135623730951,
    1.4983070768766815,
    1.5874010519681994,
    1.681792830507429,
    1.7817974362806785,
    1.8877486253633868,
};

/// The macro text with blanks removed and letters in upper case.
std::string Normalize(std::string_view macro) {
  std::string text;
  for (char c : macro) {
    if (c == ' ' || c == '\t') continue;
    text.push_back(AsciiUpper(c));
  }
  return text;
}

/// Reads the digits at pos as a number and moves past them; nullopt when
/// there are none. Only digits: a dot after them lengthens the note. Huge
/// numbers stop at a million, so they stay out of every range.
std::optional<int> ReadDigits(const std::string& text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
  if (pos == start) return std::nullopt;
  const DecimalValue value = ReadNumber(std::string_view(text).substr(start, pos - start));
  return static_cast<int>(std::min<int64_t>(value.Floor(), 1'000'000));
}

/// Counts the dots at pos and moves past them.
int ReadDots(const std::string& text, size_t& pos) {
  int dots = 0;
  for (; pos < text.size() && text[pos] == '.'; ++pos) ++dots;
  return dots;
}

/// Microseconds a note of the given length and dots lasts at the tempo.
int64_t LengthUs(int length, int dots, int tempo) {
  dots = std::min(dots, kMaxDots);
  // A note of length n lasts 240 / (n * tempo) seconds; d dots make that
  // (2 - 2^-d) times as long, kept as one fraction so it rounds once.
  int64_t numerator = 240'000'000LL * ((int64_t{2} << dots) - 1);
  int64_t denominator = (int64_t{length} * tempo) << dots;
  return (numerator + denominator / 2) / denominator;
}

/// Reads the optional length and dots after a note or pause and returns its
/// duration; a missing or out of range length means the default one.
int64_t ReadDuration(const std::string& text, size_t& pos, const TuneSettings& settings) {
  std::optional<int> length = ReadDigits(text, pos);
  if (!length || *length < kMinLength || *length > kMaxLength) length = settings.length;
  return LengthUs(*length, ReadDots(text, pos), settings.tempo);
}

/// The equal-tempered pitch of a semitone index: 440 Hz times 2 to the power
/// (index - kA3Index) / 12, as a semitone ratio and whole octaves (exact
/// doublings and halvings).
double PitchHz(int index) {
  const int above_a = index - kA3Index;
  const int octaves = above_a >= 0 ? above_a / 12 : -((11 - above_a) / 12);
  double hz = 440.0 * kSemitoneRatios[above_a - octaves * 12];
  for (int i = 0; i < octaves; ++i) hz *= 2;
  for (int i = 0; i > octaves; --i) hz /= 2;
  return hz;
}

/// A tone at the semitone index, sounding for the articulated part of total_us.
Note Tone(int index, int64_t total_us, const TuneSettings& settings) {
  Note note;
  note.frequency_hz = PitchHz(index);
  note.total_us = total_us;
  note.sound_us = (total_us * settings.articulation + 4) / 8;
  return note;
}

/// A pause: nothing sounds for all of total_us.
Note Pause(int64_t total_us) {
  Note note;
  note.total_us = total_us;
  return note;
}

}  // namespace

int64_t Tune::DurationUs() const {
  int64_t total = 0;
  for (const Note& note : notes) total += note.total_us;
  return total;
}

Tune ParseTune(std::string_view macro, TuneSettings& settings) {
  const std::string text = Normalize(macro);
  Tune tune;
  size_t pos = 0;
  while (pos < text.size()) {
    const char command = text[pos++];
    if (command >= 'A' && command <= 'G') {
      int index = settings.octave * 12 + kLetterSemitones[command - 'A'];
      if (pos < text.size() && (text[pos] == '#' || text[pos] == '+')) {
        ++index;
        ++pos;
      } else if (pos < text.size() && text[pos] == '-') {
        --index;
        ++pos;
      }
      tune.notes.push_back(Tone(index, ReadDuration(text, pos, settings), settings));
      continue;
    }
    switch (command) {
      case 'P':
        tune.notes.push_back(Pause(ReadDuration(text, pos, settings)));
        break;
      case 'N': {
        std::optional<int> number = ReadDigits(text, pos);
        if (!number || *number > kMaxNoteNumber) break;
        // The number is the note, so the length is the default one.
        int64_t total_us = LengthUs(settings.length, ReadDots(text, pos), settings.tempo);
        tune.notes.push_back(*number == 0 ? Pause(total_us)
                                          : Tone(*number - 1, total_us, settings));
        break;
      }
      case 'O': {
        std::optional<int> octave = ReadDigits(text, pos);
        if (octave && *octave <= kMaxOctave) settings.octave = *octave;
        break;
      }
      case 'L': {
        std::optional<int> length = ReadDigits(text, pos);
        if (length && *length >= kMinLength && *length <= kMaxLength) settings.length = *length;
        break;
      }
      case 'T': {
        std::optional<int> tempo = ReadDigits(text, pos);
        if (tempo && *tempo >= kMinTempo && *tempo <= kMaxTempo) settings.tempo = *tempo;
        break;
      }
      case '<':
        settings.octave = std::max(settings.octave - 1, 0);
        break;
      case '>':
        settings.octave = std::min(settings.octave + 1, kMaxOctave);
        break;
      case 'M': {
        const char mode = pos < text.size() ? text[pos] : '\0';
        bool known = true;
        switch (mode) {
          case 'B':
            settings.background = true;
            break;
          case 'F':
            settings.background = false;
            break;
          case 'N':
            settings.articulation = 7;
            break;
          case 'L':
            settings.articulation = 8;
            break;
          case 'S':
            settings.articulation = 6;
            break;
          default:
            known = false;
            break;
        }
        if (known) ++pos;
        break;
      }
      default:
        break;  // an unknown character
    }
  }
  tune.background = settings.background;
  return tune;
}

int64_t SquareWave::FrameAt(int64_t us) const { return (us * rate_ + 500'000) / 1'000'000; }

void SquareWave::Append(const Note& note, std::vector<int16_t>& out) {
  const int64_t start = FrameAt(elapsed_us_);
  const int64_t sound_end = FrameAt(elapsed_us_ + (note.frequency_hz > 0 ? note.sound_us : 0));
  elapsed_us_ += note.total_us;
  const int64_t end = FrameAt(elapsed_us_);
  // Each tone starts a fresh cycle on its high half.
  const double cycles_per_frame = note.frequency_hz / rate_;
  for (int64_t frame = 0; frame < sound_end - start; ++frame) {
    // The phase is never negative, so cutting off its whole part leaves the
    // part of the cycle (floor would need the maths library at some levels
    // of optimisation).
    const double phase = static_cast<double>(frame) * cycles_per_frame;
    const double in_cycle = phase - static_cast<double>(static_cast<int64_t>(phase));
    out.push_back(in_cycle < 0.5 ? amplitude_ : static_cast<int16_t>(-amplitude_));
  }
  out.insert(out.end(), end - sound_end, 0);
}

namespace {

/// Keeps a tune's time without sounding it. Tunes queue behind each other: a
/// tune starts when the one before it would have ended.
class SilentPlayer : public TunePlayer {
 public:
  /// A player on a clock of its own.
  SilentPlayer() : own_clock_(std::make_unique<SystemPlayerClock>()), clock_(*own_clock_) {}
  /// A player on a clock that outlives it.
  explicit SilentPlayer(PlayerClock& clock) : clock_(clock) {}

  void Play(const Tune& tune) override {
    busy_until_us_ = std::max(clock_.NowUs(), busy_until_us_) + tune.DurationUs();
    if (tune.background) return;
    while (clock_.NowUs() < busy_until_us_) clock_.WaitUntil(busy_until_us_, -1);
  }
  void Stop() override { busy_until_us_ = std::min(busy_until_us_, clock_.NowUs()); }

 private:
  std::unique_ptr<PlayerClock> own_clock_;  ///< the system's clock, where none was given
  PlayerClock& clock_;                      ///< the time the tunes are kept on
  int64_t busy_until_us_ = 0;               ///< when the last tune queued would end, on clock_
};

}  // namespace

std::unique_ptr<TunePlayer> MakeSilentPlayer() { return std::make_unique<SilentPlayer>(); }

std::unique_ptr<TunePlayer> MakeSilentPlayer(PlayerClock& clock) {
  return std::make_unique<SilentPlayer>(clock);
}

}  // namespace tolvenar
