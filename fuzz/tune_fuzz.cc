// The tune parser: any macro text gives notes of sane pitch and length and
// keeps the settings in their ranges; short tunes render to the frames their
// length needs.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/sound/tune.h"
#include "fuzz/fuzz_check.h"

namespace {

void CheckTune(const tolvenar::Tune& tune, const tolvenar::TuneSettings& settings) {
  FUZZ_CHECK(settings.octave >= 0 && settings.octave <= 6);
  FUZZ_CHECK(settings.length >= 1 && settings.length <= 64);
  FUZZ_CHECK(settings.tempo >= 32 && settings.tempo <= 255);
  FUZZ_CHECK(settings.articulation >= 6 && settings.articulation <= 8);
  FUZZ_CHECK(tune.background == settings.background);
  for (const tolvenar::Note& note : tune.notes) {
    FUZZ_CHECK(std::isfinite(note.frequency_hz));
    FUZZ_CHECK(note.frequency_hz == 0 || (note.frequency_hz > 10 && note.frequency_hz < 20000));
    FUZZ_CHECK(note.total_us > 0 && note.sound_us >= 0 && note.sound_us <= note.total_us);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  tolvenar::TuneSettings settings;
  // Settings carry over from one tune to the next.
  const std::string first = provider.ConsumeRandomLengthString(200);
  const std::string second = provider.ConsumeRemainingBytesAsString();
  for (const std::string& macro : {first, second}) {
    const tolvenar::Tune tune = tolvenar::ParseTune(macro, settings);
    CheckTune(tune, settings);
    if (tune.DurationUs() > 2'000'000) continue;
    constexpr int kRate = 8000;
    tolvenar::SquareWave wave(kRate, 1000);
    std::vector<int16_t> frames;
    for (const tolvenar::Note& note : tune.notes) wave.Append(note, frames);
    const int64_t expected = (tune.DurationUs() * kRate + 500'000) / 1'000'000;
    FUZZ_CHECK(static_cast<int64_t>(frames.size()) == expected);
  }
  return 0;
}
