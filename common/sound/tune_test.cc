#include "common/sound/tune.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/fake_player_clock.h"
#include "testing/sound_check.h"

namespace tolvenar {
namespace {

/// Pitches of the notes in the macro-text tests.
constexpr double kC3 = 261.626, kA3 = 440.0, kAs3 = 466.164, kB2 = 246.942, kC4 = 523.251,
                 kA4 = 880.0, kD5 = 1174.659, kF5 = 1396.913, kC0 = 32.703;

/// Parses a macro under the start-up settings.
Tune Parse(const std::string& macro) {
  TuneSettings settings;
  return ParseTune(macro, settings);
}

TEST(TuneParseTest, WholeTuneDurationAndMode) {
  struct Case {
    const char* macro;
    int64_t duration_us;
    bool background;
  };
  const Case cases[] = {
      {"o5 l16 fdfdfdfd P2", 2'000'000, false},
      {"o5 l8 ff p32 ff p2", 2'062'500, false},
      {"MB o5 l8 ff P32 ff P8 ff p32 ff p2", 3'375'000, true},
      {"mb c mf c", 1'000'000, false},
      {"mf c mb", 500'000, true},
      {"", 0, false},
      {"xyz!?", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    Tune tune = Parse(c.macro);
    EXPECT_EQ(tune.DurationUs(), c.duration_us);
    EXPECT_EQ(tune.background, c.background);
  }
}

TEST(TuneParseTest, NotePitchesAndLengths) {
  struct Expected {
    double frequency_hz;
    int64_t total_us;
  };
  struct Case {
    const char* macro;
    std::vector<Expected> notes;
  };
  const Case cases[] = {
      {"o5 l16 fdfdfdfd P2",
       {{kF5, 125'000},
        {kD5, 125'000},
        {kF5, 125'000},
        {kD5, 125'000},
        {kF5, 125'000},
        {kD5, 125'000},
        {kF5, 125'000},
        {kD5, 125'000},
        {0, 1'000'000}}},
      // Pitches: middle C opens octave 3; sharps, flats and their wrap-around.
      {"o3 c a", {{kC3, 500'000}, {kA3, 500'000}}},
      {"a", {{kA4, 500'000}}},
      {"o3 a# a+ b-", {{kAs3, 500'000}, {kAs3, 500'000}, {kAs3, 500'000}}},
      {"o3 c- o2 b#", {{kB2, 500'000}, {kC3, 500'000}}},
      {"o3 b#", {{kC4, 500'000}}},
      // Octave moves, clamped; an out of range octave is ignored.
      {"o3 < a > > a", {{220.0, 500'000}, {kA4, 500'000}}},
      {"o0 < a o6 > a", {{55.0, 500'000}, {3520.0, 500'000}}},
      {"o3 o9 a o7 a", {{kA3, 500'000}, {kA3, 500'000}}},
      // Lengths on notes override L for that note only; dots add half and a quarter.
      {"l8 c c4 c", {{kC4, 250'000}, {kC4, 500'000}, {kC4, 250'000}}},
      {"o3 c. c.. c8. p4. p",
       {{kC3, 750'000}, {kC3, 875'000}, {kC3, 375'000}, {0, 750'000}, {0, 500'000}}},
      {"o3 c65 c0 l0 c l65 c", {{kC3, 500'000}, {kC3, 500'000}, {kC3, 500'000}, {kC3, 500'000}}},
      {"o3 c1 c64", {{kC3, 2'000'000}, {kC3, 31'250}}},
      // Leading zeros, and numbers past every range (beyond 64 bits too).
      {"o3 c008 t99999999999999999999 a l18446744073709551617 a",
       {{kC3, 250'000}, {kA3, 500'000}, {kA3, 500'000}}},
      // Case, blanks (also inside numbers) and unknown characters.
      {"O3 A", {{kA3, 500'000}}},
      {" o 3\tc 1 6 ", {{kC3, 125'000}}},
      {"o3 x a ! ; a", {{kA3, 500'000}, {kA3, 500'000}}},
      {"o3 mx a", {{kA3, 500'000}}},
      // Note numbers: 1 is C in octave 0, 46 the 440 Hz A, 0 a pause; dots apply.
      {"l8 n1 n46 n0 n84 n85", {{kC0, 250'000}, {kA3, 250'000}, {0, 250'000}, {3951.066, 250'000}}},
      {"n46.", {{kA3, 750'000}}},
      // Tempo, with out of range values ignored.
      {"o3 t60 a t31 a t256 a", {{kA3, 1'000'000}, {kA3, 1'000'000}, {kA3, 1'000'000}}},
      {"o3 t255 l64 a", {{kA3, 14'706}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    Tune tune = Parse(c.macro);
    ASSERT_EQ(tune.notes.size(), c.notes.size());
    for (size_t i = 0; i < c.notes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(tune.notes[i].frequency_hz, c.notes[i].frequency_hz,
                  c.notes[i].frequency_hz * 1e-5);
      EXPECT_EQ(tune.notes[i].total_us, c.notes[i].total_us);
    }
  }
}

TEST(TuneParseTest, EveryNoteNumberHasItsEqualTemperedPitch) {
  // Note number n is 440 Hz times 2 to the power (n - 46) / 12.
  for (int number = 1; number <= 84; ++number) {
    SCOPED_TRACE(number);
    Tune tune = Parse("n" + std::to_string(number));
    ASSERT_EQ(tune.notes.size(), 1u);
    const double expected = 440.0 * std::pow(2.0, (number - 46) / 12.0);
    EXPECT_NEAR(tune.notes[0].frequency_hz, expected, expected * 1e-12);
  }
  // Below octave 0: a flat on its first C.
  EXPECT_NEAR(Parse("o0 c-").notes[0].frequency_hz, 440.0 * std::pow(2.0, -46 / 12.0), 1e-12);
}

TEST(TuneParseTest, ArticulationSetsTheSoundingPart) {
  struct Case {
    const char* macro;
    int64_t sound_us;
  };
  const Case cases[] = {
      {"c", 437'500},       {"mn c", 437'500}, {"ml c", 500'000}, {"ms c", 375'000},
      {"ms mn c", 437'500}, {"l8 c", 218'750}, {"ml p", 0},       {"n0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    Tune tune = Parse(c.macro);
    ASSERT_EQ(tune.notes.size(), 1u);
    EXPECT_EQ(tune.notes[0].sound_us, c.sound_us);
  }
}

TEST(TuneParseTest, SettingsCarryOverToTheNextTune) {
  TuneSettings settings;
  Tune first = ParseTune("o5 l8 t60 ms mb < ", settings);
  EXPECT_TRUE(first.notes.empty());
  EXPECT_EQ(settings.octave, 4);
  EXPECT_EQ(settings.length, 8);
  EXPECT_EQ(settings.tempo, 60);
  EXPECT_EQ(settings.articulation, 6);
  EXPECT_TRUE(settings.background);

  Tune second = ParseTune("a", settings);
  ASSERT_EQ(second.notes.size(), 1u);
  EXPECT_NEAR(second.notes[0].frequency_hz, kA4, 1e-6);
  EXPECT_EQ(second.notes[0].total_us, 500'000);
  EXPECT_EQ(second.notes[0].sound_us, 375'000);
  EXPECT_TRUE(second.background);
}

TEST(TuneSquareWaveTest, FramesFollowTheClockWithoutDrift) {
  // 441.044 frames a note: rounding each note alone would lose 44 frames.
  SquareWave wave(44100, 1000);
  std::vector<int16_t> out;
  Note note{440, 5'000, 10'001};
  for (int i = 0; i < 1000; ++i) wave.Append(note, out);
  EXPECT_EQ(out.size(), 441'044u);
}

TEST(TuneSquareWaveTest, ToneThenSilence) {
  SquareWave wave(44100, 1000);
  std::vector<int16_t> out;
  wave.Append({440, 100'000, 200'000}, out);
  wave.Append({0, 0, 50'000}, out);
  wave.Append({1000, 50'000, 50'000}, out);
  ASSERT_EQ(out.size(), 13'230u);
  EXPECT_NEAR(MeasureHz(out.data(), 4410, 44100), 440, 10);
  EXPECT_TRUE(AllSilent(out.data() + 4410, 4410 + 2205));
  EXPECT_NEAR(MeasureHz(out.data() + 11025, 2205, 44100), 1000, 20);
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](int16_t sample) { return sample != 0 && std::abs(sample) != 1000; }),
            0);
}

TEST(SilentPlayerTest, KeepsTheTunesTime) {
  FakePlayerClock clock;
  std::unique_ptr<TunePlayer> player = MakeSilentPlayer(clock);
  const Tune quarter_second = Parse("l8 c");
  player->Play(quarter_second);
  EXPECT_EQ(clock.NowUs(), 250'000);

  // A background tune returns at once; a foreground tune waits out the rest
  // of it, then its own length.
  player->Play(Parse("mb l4 c"));
  EXPECT_EQ(clock.NowUs(), 250'000);
  clock.Advance(100'000);
  player->Play(quarter_second);
  EXPECT_EQ(clock.NowUs(), 1'000'000);

  // A background tune over by now holds nothing up.
  player->Play(Parse("mb l8 c"));
  clock.Advance(400'000);
  player->Play(quarter_second);
  EXPECT_EQ(clock.NowUs(), 1'650'000);
}

TEST(SilentPlayerTest, StopForgetsTheBackgroundTune) {
  FakePlayerClock clock;
  std::unique_ptr<TunePlayer> player = MakeSilentPlayer(clock);
  player->Play(Parse("mb l1 c c"));
  clock.Advance(100'000);
  player->Stop();
  player->Play(Parse("l8 c"));
  EXPECT_EQ(clock.NowUs(), 350'000);
}

}  // namespace
}  // namespace tolvenar
