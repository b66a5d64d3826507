#pragma once
// Sound resources (type Audio, id prefix 0x0A): bytes 12 to 27 are a wave format block (format
// tag, channel count, sample rate, byte rate, block alignment, bits per sample), bytes 28 and 29
// are not used, and the samples run from byte 30 to the end. A sound becomes a RIFF/WAVE file by
// putting a WAV header in front of its samples.

#include <array>
#include <cstdint>
#include <span>

#include "tessary/common/record.hpp"

namespace tessary {

struct Sound {
  static constexpr size_t kWaveFormatAt = 12;
  static constexpr size_t kWaveFormatSize = 16;
  static constexpr size_t kSamplesAt = 30;
  // A WAV header holds the file's length less 8 in 32 bits: the sound's size plus 6.
  static constexpr uint64_t kMaxSize = UINT32_MAX - 6;
};

// The 44-byte header of a canonical WAV file with one format and one data chunk.
struct WavHeader {
  static constexpr const char* kName = "WavHeader";
  static constexpr size_t kSize = 44;

  std::array<uint8_t, 4> riff = {'R', 'I', 'F', 'F'};
  uint32_t riff_size = 0;  // everything after this field
  std::array<uint8_t, 8> wave_fmt = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  uint32_t fmt_size = Sound::kWaveFormatSize;
  std::array<uint8_t, Sound::kWaveFormatSize> wave_format{};
  std::array<uint8_t, 4> data = {'d', 'a', 't', 'a'};
  uint32_t data_size = 0;

  template <typename Self, typename Field>
  static constexpr void layout(Self& h, Field&& field) {
    field("riff", h.riff);
    field("riff_size", h.riff_size);
    field("wave_fmt", h.wave_fmt);
    field("fmt_size", h.fmt_size);
    field("wave_format", h.wave_format);
    field("data", h.data);
    field("data_size", h.data_size);
  }
};

// The WAV header for `sound`, whose size lies from Sound::kSamplesAt to Sound::kMaxSize.
WavHeader wav_header(std::span<const uint8_t> sound);
// The samples of `sound`, which follow the WAV header in the file.
std::span<const uint8_t> wav_samples(std::span<const uint8_t> sound);

}  // namespace tessary
