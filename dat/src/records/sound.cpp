/*
 * Builds the parts of a WAV file from a stored sound: sizes derived from the record's length, the
 * wave format copied from a fixed offset, and the samples that follow kSamplesAt.
 */
#include "tessary/dat/records/sound.hpp"

#include <algorithm>

namespace tessary {

WavHeader wav_header(std::span<const uint8_t> sound) {
  WavHeader h;
  const auto n = static_cast<uint32_t>(sound.size());
  h.riff_size = n + 6;
  std::copy_n(sound.data() + Sound::kWaveFormatAt, Sound::kWaveFormatSize, h.wave_format.begin());
  h.data_size = n - static_cast<uint32_t>(Sound::kSamplesAt);
  return h;
}

std::span<const uint8_t> wav_samples(std::span<const uint8_t> sound) {
  return sound.subspan(Sound::kSamplesAt);
}

}  // namespace tessary
