#include "common/sound/sound_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/fake_player_clock.h"
#include "testing/scoped_temp_dir.h"
#include "testing/sound_check.h"

namespace tolvenar {
namespace {

/// Drives the real sound path into a WAV file: an ALSA configuration makes the
/// default device a file written through the null device. ALSA reads its
/// configuration once, so every test here shares the one set before any tune.
class SoundPlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kAlsaConf)) return;
    directory_ = new ScopedTempDir("tolvenar-tune");
    const std::string config = directory_->PathOf("asound.conf");
    std::ofstream(config) << "pcm.!default { type file slave.pcm \"null\" file \"" << WavPath()
                          << "\" format \"wav\" }\n";
    setenv("ALSA_CONFIG_PATH", (std::string(kAlsaConf) + ":" + config).c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete directory_;
    directory_ = nullptr;
  }
  void SetUp() override {
    if (!TOLVENAR_HAVE_ALSA) GTEST_SKIP() << "built without the ALSA player";
    if (directory_ == nullptr) GTEST_SKIP() << kAlsaConf << " is missing";
    std::filesystem::remove(WavPath());
  }
  static std::string WavPath() { return directory_->PathOf("out.wav"); }

  /// Checks the WAV holds o3 A then o4 A, each an eighth at tempo 120 sounding
  /// 7/8 of its length.
  static void ExpectTwoEighthAs() {
    Wav wav = ReadWav(WavPath());
    ASSERT_EQ(wav.error, "");
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.rate, 44100);
    EXPECT_NEAR(static_cast<double>(wav.samples.size()) / 44100.0, 0.5, 0.003);
    ASSERT_GE(wav.samples.size(), 22050u);
    // Segments in milliseconds, trimmed of 3 ms at either end.
    auto at = [&](double ms) { return wav.samples.data() + static_cast<size_t>(ms * 44.1); };
    const size_t tone = static_cast<size_t>((218.75 - 6) * 44.1);
    const size_t gap = static_cast<size_t>((31.25 - 6) * 44.1);
    EXPECT_NEAR(MeasureHz(at(3), tone, 44100), 440, 8);
    EXPECT_TRUE(AllSilent(at(218.75 + 3), gap));
    EXPECT_NEAR(MeasureHz(at(250 + 3), tone, 44100), 880, 12);
    EXPECT_TRUE(AllSilent(at(468.75 + 3), gap));
  }

  static constexpr const char* kAlsaConf = "/usr/share/alsa/alsa.conf";
  static ScopedTempDir* directory_;
};

ScopedTempDir* SoundPlayerTest::directory_ = nullptr;

TEST_F(SoundPlayerTest, ForegroundTuneIsWrittenAndTakesItsTime) {
  FakePlayerClock clock;
  std::unique_ptr<TunePlayer> player = MakeSoundPlayer(clock);
  TuneSettings settings;
  player->Play(ParseTune("o3 l8 a > a", settings));
  EXPECT_EQ(clock.NowUs(), 500'000);
  player.reset();
  ExpectTwoEighthAs();
}

TEST_F(SoundPlayerTest, ForegroundTuneWaitsForTheBackgroundOne) {
  FakePlayerClock clock;
  std::unique_ptr<TunePlayer> player = MakeSoundPlayer(clock);
  TuneSettings settings;
  // With the clock held at the start, a background tune can only return
  // before its end.
  clock.HoldAt(0);
  player->Play(ParseTune("mb o3 l8 a", settings));
  EXPECT_EQ(clock.NowUs(), 0);
  clock.HoldAt(FakePlayerClock::kNoHold);
  player->Play(ParseTune("mf > a", settings));
  EXPECT_EQ(clock.NowUs(), 500'000);
  player.reset();
  ExpectTwoEighthAs();
}

TEST_F(SoundPlayerTest, StopCutsOffTheBackgroundTune) {
  FakePlayerClock clock;
  std::unique_ptr<TunePlayer> player = MakeSoundPlayer(clock);
  TuneSettings settings;
  Tune long_tune = ParseTune("mb t60 l1 o3 a a a a", settings);
  ASSERT_EQ(long_tune.DurationUs(), 16'000'000);
  clock.HoldAt(100'000);
  player->Play(long_tune);
  ASSERT_TRUE(clock.AwaitHeld());  // 100 ms into the tune
  player->Stop();
  EXPECT_EQ(clock.NowUs(), 100'000);
  player.reset();

  Wav wav = ReadWav(WavPath());
  ASSERT_EQ(wav.error, "");
  ASSERT_EQ(wav.rate, 44100);
  // What was written before the cut-off: the 100 ms played, the 200 ms the
  // writing runs ahead of it, and the 10 ms chunk that went past that.
  EXPECT_EQ(wav.samples.size(), 31u * 441u);  // 310 ms of frames
  EXPECT_NEAR(MeasureHz(wav.samples.data(), wav.samples.size(), 44100), 440, 8);
}

/// Without a usable device the sound player keeps the silent timing and
/// leaves stderr alone. It runs in a fresh process, whose ALSA has not yet
/// read any configuration.
TEST(SoundPlayerFallbackTest, MissingDeviceIsSilentAndKeepsTime) {
  if (!std::filesystem::exists("/usr/share/alsa/alsa.conf"))
    GTEST_SKIP() << "no ALSA configuration";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string config =
            testing::TempDir() + "tolvenar_no_card_" + std::to_string(getpid()) + ".conf";
        std::ofstream(config) << "pcm.!default { type hw card \"tolvenar_missing_card\" }\n";
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config).c_str(), 1);
        bool timing_ok = false;
        {
          FakePlayerClock clock;
          std::unique_ptr<TunePlayer> player = MakeSoundPlayer(clock);
          TuneSettings settings;
          player->Play(ParseTune("mb l8 c", settings));
          timing_ok = clock.NowUs() == 0;
          player->Play(ParseTune("mf c", settings));
          timing_ok = timing_ok && clock.NowUs() == 500'000;
        }
        std::remove(config.c_str());
        std::exit(timing_ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace tolvenar
