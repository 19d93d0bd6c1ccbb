#include "common/sound_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/sound_check.h"

namespace tolvenar {
namespace {

using Clock = std::chrono::steady_clock;

/// Milliseconds since a time point.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Drives the real sound path into a WAV file: an ALSA configuration makes the
/// default device a file written through the null device. ALSA reads its
/// configuration once, so every test here shares the one set before any tune.
class SoundPlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kAlsaConf)) return;
    char pattern[] = "/tmp/tolvenar_tune_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = new std::string(pattern);
    const std::string config = *directory_ + "/asound.conf";
    std::ofstream(config) << "pcm.!default { type file slave.pcm \"null\" file \"" << WavPath()
                          << "\" format \"wav\" }\n";
    setenv("ALSA_CONFIG_PATH", (std::string(kAlsaConf) + ":" + config).c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (directory_ != nullptr) std::filesystem::remove_all(*directory_);
    delete directory_;
    directory_ = nullptr;
  }
  void SetUp() override {
    if (!TOLVENAR_HAVE_ALSA) GTEST_SKIP() << "built without the ALSA player";
    if (directory_ == nullptr) GTEST_SKIP() << kAlsaConf << " is missing";
    std::filesystem::remove(WavPath());
  }
  static std::string WavPath() { return *directory_ + "/out.wav"; }

  /// Checks the WAV holds o3 A then o4 A, each an eighth at tempo 120 sounding
  /// 7/8 of its length.
  static void ExpectTwoEighthAs() {
    Wav wav = ReadWav(WavPath());
    ASSERT_EQ(wav.error, "");
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.rate, 44100);
    EXPECT_NEAR(wav.samples.size() / 44100.0, 0.5, 0.003);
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
  static std::string* directory_;
};

std::string* SoundPlayerTest::directory_ = nullptr;

TEST_F(SoundPlayerTest, ForegroundTuneIsWrittenAndTakesItsTime) {
  std::unique_ptr<TunePlayer> player = MakeSoundPlayer();
  TuneSettings settings;
  Clock::time_point start = Clock::now();
  player->Play(ParseTune("o3 l8 a > a", settings));
  EXPECT_GE(MsSince(start), 500);
  EXPECT_LT(MsSince(start), 900);
  player.reset();
  ExpectTwoEighthAs();
}

TEST_F(SoundPlayerTest, ForegroundTuneWaitsForTheBackgroundOne) {
  std::unique_ptr<TunePlayer> player = MakeSoundPlayer();
  TuneSettings settings;
  Clock::time_point start = Clock::now();
  player->Play(ParseTune("mb o3 l8 a", settings));
  EXPECT_LT(MsSince(start), 150);
  player->Play(ParseTune("mf > a", settings));
  EXPECT_GE(MsSince(start), 500);
  EXPECT_LT(MsSince(start), 900);
  player.reset();
  ExpectTwoEighthAs();
}

TEST_F(SoundPlayerTest, StopCutsOffTheBackgroundTune) {
  std::unique_ptr<TunePlayer> player = MakeSoundPlayer();
  TuneSettings settings;
  Tune long_tune = ParseTune("mb t60 l1 o3 a a a a", settings);
  ASSERT_EQ(long_tune.DurationUs(), 16'000'000);
  Clock::time_point start = Clock::now();
  player->Play(long_tune);
  EXPECT_LT(MsSince(start), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Clock::time_point stop = Clock::now();
  player->Stop();
  EXPECT_LT(MsSince(stop), 250);
  player.reset();
  EXPECT_LT(MsSince(start), 1000);

  Wav wav = ReadWav(WavPath());
  ASSERT_EQ(wav.error, "");
  ASSERT_EQ(wav.rate, 44100);
  // What was written before the cut-off: about the 100 ms played, plus what
  // the writing may run ahead.
  EXPECT_GT(wav.samples.size(), 4410u);
  EXPECT_LT(wav.samples.size(), 44100u);  // of a 16 s tune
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
          std::unique_ptr<TunePlayer> player = MakeSoundPlayer();
          TuneSettings settings;
          Clock::time_point start = Clock::now();
          player->Play(ParseTune("mb l8 c", settings));
          timing_ok = MsSince(start) < 150;
          player->Play(ParseTune("mf c", settings));
          timing_ok = timing_ok && MsSince(start) >= 500 && MsSince(start) < 900;
        }
        std::remove(config.c_str());
        std::exit(timing_ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace tolvenar
