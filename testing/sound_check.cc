/*
 * Turns a WAV file into numbers that a test can compare. ReadWav walks the chunks up to the sound
 * data and reports trouble in the error field; MeasureHz and AllSilent then judge a stretch of
 * samples, given as a pointer and a count.
 */
#include "testing/sound_check.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tolvenar {

namespace {

/// Reads a little-endian number of the given size at pos.
uint32_t ReadLe(const std::string& bytes, size_t pos, int size) {
  uint32_t value = 0;
  // Starts at the highest byte: 0x44 0xAC gives 0xAC44, which is 44100.
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
  return value;
}

}  // namespace

Wav ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Wav wav;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    wav.error = "not a WAV file: " + path;
    return wav;
  }
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    const std::string id = bytes.substr(pos, 4);
    const size_t size = ReadLe(bytes, pos + 4, 4);
    pos += 8;
    if (id == "fmt " && pos + 16 <= bytes.size()) {
      wav.channels = static_cast<int>(ReadLe(bytes, pos + 2, 2));
      wav.rate = static_cast<int>(ReadLe(bytes, pos + 4, 4));
      wav.bits = static_cast<int>(ReadLe(bytes, pos + 14, 2));
    } else if (id == "data") {
      // The data must end the file; on a mismatch the samples present are still loaded beside the
      // error.
      if (pos + size != bytes.size()) {
        wav.error = "the data chunk's size " + std::to_string(size) + " is not the " +
                    std::to_string(bytes.size() - pos) + " bytes that follow it";
      }
      // Bounded by the bytes really there, so an overlong size cannot make the copy read past the
      // end.
      const size_t available = std::min(size, bytes.size() - pos) / 2;
      wav.samples.resize(available);
      std::memcpy(wav.samples.data(), bytes.data() + pos, available * 2);
      break;
    }
    // Chunks are padded to even lengths: one of 5 bytes takes 6.
    pos += size + (size & 1);
  }
  return wav;
}

double MeasureHz(const int16_t* samples, size_t count, int rate) {
  int changes = 0;
  for (size_t i = 1; i < count; ++i) changes += (samples[i - 1] < 0) != (samples[i] < 0);
  // A cycle has two sign changes: 880 of them in 44100 samples at rate 44100 give 440 Hz. The
  // count must not be zero.
  return changes / 2.0 * rate / static_cast<double>(count);
}

bool AllSilent(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] != 0) return false;
  }
  return true;
}

}  // namespace tolvenar
