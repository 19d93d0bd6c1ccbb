#pragma once
// Measuring sound in tests: WAV files read back, and the pitch and silence of
// square-wave samples.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvenar {

/// The sound data of a WAV file.
struct Wav {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<int16_t> samples;
  std::string error;  ///< what is wrong with a malformed file; empty when it is sound
};

/// Reads a WAV file's format and samples.
Wav ReadWav(const std::string& path);

/// Frequency of a square wave from its sign changes.
double MeasureHz(const int16_t* samples, size_t count, int rate);

/// Whether every sample in the range is zero.
bool AllSilent(const int16_t* samples, size_t count);

}  // namespace tolvenar
