#pragma once
// Music-macro text turned into notes, and the silent player that keeps their time.
//
// The macro language: note letters A to G, each optionally followed by a sharp
// ("#" or "+") or flat ("-") mark, a length number and dots; O octave (0 to 6),
// "<" and ">" one octave down and up, L default length, P pause, N note number,
// T tempo, MB background, MF foreground, MN/ML/MS articulation. Either letter
// case; blanks are ignored. Octave 3 starts at middle C.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tolvenar {

/// One sounded note or a pause; durations are in microseconds.
struct Note {
  double frequency_hz = 0;  ///< 0 for a pause
  int64_t sound_us = 0;     ///< how long the tone sounds; 0 for a pause
  int64_t total_us = 0;     ///< sound plus the silence after it
  bool operator==(const Note&) const = default;
};

/// The settings that carry over from one tune to the next.
struct TuneSettings {
  int octave = 4;
  int length = 4;        ///< default note length (4 = quarter note)
  int tempo = 120;       ///< quarter notes a minute
  int articulation = 7;  ///< eighths of a note's length that sound (8 legato, 7 normal, 6 staccato)
  bool background = false;
};

/// A parsed tune: its notes and whether it plays in the background.
struct Tune {
  std::vector<Note> notes;
  bool background = false;
  /// The sum of the notes' total durations.
  int64_t DurationUs() const;
};

/// Parses macro text under the given settings, which it updates; unknown
/// characters are skipped.
Tune ParseTune(std::string_view macro, TuneSettings& settings);

/// Renders notes as a square wave of 16-bit mono samples, the way a simple
/// speaker would sound them: a note at a time, each starting at the frame
/// nearest its time from the start, so rounding never builds up over a tune.
class SquareWave {
 public:
  /// A wave at the given frame rate whose samples swing to +-amplitude.
  SquareWave(int rate, int16_t amplitude) : rate_(rate), amplitude_(amplitude) {}
  /// Appends one note's frames to out: the tone, then zeros for its silence.
  void Append(const Note& note, std::vector<int16_t>& out);

 private:
  /// The frame nearest a time from the start.
  int64_t FrameAt(int64_t us) const;
  int rate_;                ///< frames a second
  int16_t amplitude_;       ///< peak of the wave
  int64_t elapsed_us_ = 0;  ///< time from the start to the end of the last note
};

/// Sounds tunes.
class TunePlayer {
 public:
  virtual ~TunePlayer() = default;
  /// Plays a tune: returns when it has sounded, or at once for a background tune.
  virtual void Play(const Tune& tune) = 0;
  /// Cuts off a background tune that is still sounding.
  virtual void Stop() = 0;
};

class PlayerClock;

/// A player that sounds nothing but keeps exact time: a foreground tune returns
/// after its duration (after any background tune still going), a background one at once.
/// It keeps time on the system's player clock.
std::unique_ptr<TunePlayer> MakeSilentPlayer();
/// The silent player on a given clock, which must outlive it.
std::unique_ptr<TunePlayer> MakeSilentPlayer(PlayerClock& clock);

}  // namespace tolvenar
